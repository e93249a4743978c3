// A square button that shows only an icon; its label is its accessible name
// and its tooltip.
import { forwardRef, type ButtonHTMLAttributes } from 'react';
import { classNames } from './class-names';
import { Icon, type IconComponent } from './icon';

interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'children'> {
  icon: IconComponent;
  label: string;
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { icon, label, className, type = 'button', ...rest },
  ref,
) {
  return (
    <button ref={ref} type={type} className={classNames('ui-icon-button', className)} aria-label={label} title={label} {...rest}>
      <Icon icon={icon} size={16} />
    </button>
  );
});

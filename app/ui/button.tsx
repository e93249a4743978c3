// The kit's button: one look per variant, from the stylesheet alone.
import { forwardRef, type ButtonHTMLAttributes } from 'react';
import { classNames } from './class-names';

type ButtonVariant = 'default' | 'primary' | 'quiet' | 'danger';

interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'default', className, type = 'button', ...rest },
  ref,
) {
  return <button ref={ref} type={type} className={classNames('ui-button', `ui-button-${variant}`, className)} {...rest} />;
});

import { forwardRef, type InputHTMLAttributes } from 'react';
import { classNames } from './class-names';

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function Input({ className, ...rest }, ref) {
  return <input ref={ref} className={classNames('ui-input', className)} {...rest} />;
});

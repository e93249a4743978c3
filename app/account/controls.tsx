// Plain controls with the component kit's class names, used by the account
// screens: buttons, a dialog (Radix), a text input, a checkbox and a
// short-lived toast line.
import * as RadixDialog from '@radix-ui/react-dialog';
import { useEffect, useState, type ButtonHTMLAttributes, type InputHTMLAttributes, type ReactNode, type Ref } from 'react';

export type ButtonVariant = 'default' | 'primary' | 'quiet' | 'danger';

export function Button(props: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: ButtonVariant }): ReactNode {
  const { variant = 'default', className, type = 'button', ...rest } = props;
  return <button type={type} className={`ui-button ui-button-${variant}${className ? ` ${className}` : ''}`} {...rest} />;
}

export function Input(props: InputHTMLAttributes<HTMLInputElement> & { ref?: Ref<HTMLInputElement> }): ReactNode {
  const { className, ...rest } = props;
  return <input className={`ui-input${className ? ` ${className}` : ''}`} {...rest} />;
}

export function Checkbox(props: { checked: boolean; onChange: (checked: boolean) => void; label: string }): ReactNode {
  return (
    <input
      type="checkbox"
      className="ui-checkbox"
      aria-label={props.label}
      checked={props.checked}
      onChange={(e) => props.onChange(e.currentTarget.checked)}
    />
  );
}

export function Dialog(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: ReactNode;
  footer: ReactNode;
}): ReactNode {
  return (
    <RadixDialog.Root open={props.open} onOpenChange={props.onOpenChange}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="ui-dialog-overlay" />
        <RadixDialog.Content className="ui-dialog">
          <RadixDialog.Title className="ui-dialog-title">{props.title}</RadixDialog.Title>
          <RadixDialog.Description className="ui-dialog-description">{props.description}</RadixDialog.Description>
          <div className="ui-dialog-footer">{props.footer}</div>
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}

export const TOAST_MS = 5000;

/** A message shown for a few seconds; `show` replaces the current one. */
export function useToast(): { toast: ReactNode; show: (text: string) => void } {
  const [text, setText] = useState<{ text: string; at: number } | undefined>();
  useEffect(() => {
    if (!text) return;
    const timer = setTimeout(() => setText(undefined), TOAST_MS);
    return () => clearTimeout(timer);
  }, [text]);
  return {
    toast: text ? (
      <p className="ui-toast" role="status">
        {text.text}
      </p>
    ) : null,
    show: (t) => setText({ text: t, at: Date.now() }),
  };
}

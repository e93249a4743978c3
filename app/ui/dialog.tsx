// A modal dialog over the page. The title is always there for assistive
// technology, even when it is hidden from sight; without a description the
// content declares none. Closing gives the focus back to the element that had
// it when the dialog opened (dialogs open from keys and menus, not only from
// a trigger button).
import * as RadixDialog from '@radix-ui/react-dialog';
import { useRef, type ReactNode } from 'react';
import { classNames } from './class-names';

interface DialogProps {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  isWide?: boolean;
  isTitleHidden?: boolean;
  className?: string;
}

export function Dialog(props: DialogProps): ReactNode {
  const { isOpen, onOpenChange, title, description, children, footer, isWide = false, isTitleHidden = false } = props;
  const hasDescription = description !== undefined && description !== null;
  // Read while rendering the opening: a field of the dialog may take the focus
  // (autoFocus) before the dialog's own open handlers run.
  const focusedBefore = useRef<HTMLElement | null>(null);
  const wasOpen = useRef(false);
  if (isOpen && !wasOpen.current) focusedBefore.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  wasOpen.current = isOpen;
  return (
    <RadixDialog.Root open={isOpen} onOpenChange={onOpenChange}>
      <RadixDialog.Portal>
        <RadixDialog.Overlay className="ui-dialog-overlay" />
        <RadixDialog.Content
          className={classNames('ui-dialog', isWide && 'ui-dialog-wide', props.className)}
          {...(hasDescription ? {} : { 'aria-describedby': undefined })}
          onCloseAutoFocus={(event) => {
            const element = focusedBefore.current;
            focusedBefore.current = null;
            if (element === null || !element.isConnected || element === document.body) return;
            event.preventDefault();
            element.focus({ preventScroll: true });
          }}
        >
          <RadixDialog.Title className={classNames('ui-dialog-title', isTitleHidden && 'ui-hidden')}>{title}</RadixDialog.Title>
          {hasDescription && <RadixDialog.Description className="ui-dialog-description">{description}</RadixDialog.Description>}
          {children}
          {footer !== undefined && <div className="ui-dialog-footer">{footer}</div>}
        </RadixDialog.Content>
      </RadixDialog.Portal>
    </RadixDialog.Root>
  );
}

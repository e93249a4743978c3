// A popover opened by its trigger. It is controlled only when both `isOpen`
// and `onOpenChange` are given; otherwise it keeps its own open state.
import * as RadixPopover from '@radix-ui/react-popover';
import type { ReactElement, ReactNode } from 'react';
import { classNames } from './class-names';

interface PopoverProps {
  trigger: ReactElement;
  children?: ReactNode;
  isOpen?: boolean;
  onOpenChange?: (open: boolean) => void;
  className?: string;
  /** The popover's accessible name (it is announced as a dialog). */
  label?: string;
  /** Where the focus goes on opening, when not to the first control: a selector inside the popover. */
  initialFocus?: string;
}

export function Popover(props: PopoverProps): ReactNode {
  const controlled = props.isOpen !== undefined && props.onOpenChange !== undefined;
  return (
    <RadixPopover.Root {...(controlled ? { open: props.isOpen, onOpenChange: props.onOpenChange } : {})}>
      <RadixPopover.Trigger asChild>{props.trigger}</RadixPopover.Trigger>
      <RadixPopover.Portal>
        <RadixPopover.Content
          className={classNames('ui-popover', props.className)}
          aria-label={props.label}
          align="start"
          sideOffset={4}
          // Kept clear of the window's edges, where its shadow would be cut.
          collisionPadding={8}
          onOpenAutoFocus={(event) => {
            if (props.initialFocus === undefined) return;
            const target = (event.currentTarget as HTMLElement).querySelector<HTMLElement>(props.initialFocus);
            if (!target) return;
            event.preventDefault();
            target.focus();
          }}
        >
          {props.children}
        </RadixPopover.Content>
      </RadixPopover.Portal>
    </RadixPopover.Root>
  );
}

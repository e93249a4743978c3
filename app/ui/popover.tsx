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
}

export function Popover(props: PopoverProps): ReactNode {
  const controlled = props.isOpen !== undefined && props.onOpenChange !== undefined;
  return (
    <RadixPopover.Root {...(controlled ? { open: props.isOpen, onOpenChange: props.onOpenChange } : {})}>
      <RadixPopover.Trigger asChild>{props.trigger}</RadixPopover.Trigger>
      <RadixPopover.Portal>
        <RadixPopover.Content className={classNames('ui-popover', props.className)} aria-label={props.label} align="start" sideOffset={4}>
          {props.children}
        </RadixPopover.Content>
      </RadixPopover.Portal>
    </RadixPopover.Root>
  );
}

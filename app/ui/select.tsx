// A choice of one value from a short list: a button that shows the chosen
// entry and opens the list under it. The button is a combobox named by its
// label; arrows, Home/End, typing the start of an entry, Enter and Escape work
// as in a system list.
import * as RadixSelect from '@radix-ui/react-select';
import { Check, ChevronDown } from 'lucide-react';
import type { ReactNode } from 'react';
import { classNames } from './class-names';
import { Icon } from './icon';

export interface SelectOption<T extends string> {
  value: T;
  label: string;
}

/** Radix keeps the empty value for "nothing chosen": an option that stands for nothing needs a value of its own. */
export function Select<T extends string>(props: {
  value: T;
  options: readonly SelectOption<T>[];
  label: string;
  onChange: (value: T) => void;
  className?: string;
}): ReactNode {
  return (
    <RadixSelect.Root value={props.value} onValueChange={(value) => props.onChange(value as T)}>
      <RadixSelect.Trigger className={classNames('ui-select', props.className)} aria-label={props.label}>
        <RadixSelect.Value />
        <RadixSelect.Icon className="ui-select-icon">
          <Icon icon={ChevronDown} size={14} />
        </RadixSelect.Icon>
      </RadixSelect.Trigger>
      <RadixSelect.Portal>
        <RadixSelect.Content className="ui-menu ui-select-list" position="popper" sideOffset={4} align="start">
          <RadixSelect.Viewport>
            {props.options.map((option) => (
              <RadixSelect.Item key={option.value} value={option.value} className="ui-menu-item ui-select-item">
                <RadixSelect.ItemText>{option.label}</RadixSelect.ItemText>
                <RadixSelect.ItemIndicator className="ui-select-check">
                  <Icon icon={Check} size={14} />
                </RadixSelect.ItemIndicator>
              </RadixSelect.Item>
            ))}
          </RadixSelect.Viewport>
        </RadixSelect.Content>
      </RadixSelect.Portal>
    </RadixSelect.Root>
  );
}

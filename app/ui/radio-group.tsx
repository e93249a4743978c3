// Mutually exclusive options shown as a column of round marks with their
// texts: one Tab stop, arrow keys move and choose.
import * as RadixRadioGroup from '@radix-ui/react-radio-group';
import { useId, type ReactNode } from 'react';
import { classNames } from './class-names';

export function RadioGroup<T extends string>(props: {
  value: T;
  options: readonly { value: T; label: string }[];
  label: string;
  onChange: (value: T) => void;
  className?: string;
  optionClassName?: string;
}): ReactNode {
  const ids = useId();
  return (
    <RadixRadioGroup.Root
      className={classNames('ui-radio-group', props.className)}
      aria-label={props.label}
      value={props.value}
      onValueChange={(value) => props.onChange(value as T)}
    >
      {props.options.map((option) => (
        <div key={option.value} className={classNames('ui-radio-option', props.optionClassName)}>
          <RadixRadioGroup.Item id={`${ids}-${option.value}`} value={option.value} className="ui-radio">
            <RadixRadioGroup.Indicator className="ui-radio-dot" />
          </RadixRadioGroup.Item>
          <label htmlFor={`${ids}-${option.value}`}>{option.label}</label>
        </div>
      ))}
    </RadixRadioGroup.Root>
  );
}

// A row of mutually exclusive options.
import type { ReactNode } from 'react';

interface SegmentedOption<T extends string> {
  value: T;
  label: string;
}

export function SegmentedControl<T extends string>(props: {
  value: T;
  options: readonly SegmentedOption<T>[];
  label: string;
  onChange: (value: T) => void;
}): ReactNode {
  return (
    <div className="ui-segmented" role="radiogroup" aria-label={props.label}>
      {props.options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={option.value === props.value}
          className="ui-segmented-option"
          onClick={() => props.onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

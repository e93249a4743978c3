// A round tick box. Rows around it are often clickable themselves, so a click
// on the box never reaches them. The tick is the box's own drawing in the
// stylesheet, no icon of elements: a year's lists and weeks show hundreds of
// ticked boxes.
import type { ReactNode } from 'react';

export function Checkbox(props: { checked: boolean; label: string; onChange: (checked: boolean) => void }): ReactNode {
  const { checked, label, onChange } = props;
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked}
      aria-label={label}
      className="ui-checkbox"
      onClick={(event) => {
        event.stopPropagation();
        onChange(!checked);
      }}
    />
  );
}

// A square box with its label beside it, for settings in forms. The whole label
// ticks it, and it keeps the button's keyboard use (Space and Enter).
export function CheckField(props: { checked: boolean; label: string; onChange: (checked: boolean) => void }): ReactNode {
  const { checked, label, onChange } = props;
  return (
    <label className="ui-check-field">
      <button
        type="button"
        role="checkbox"
        aria-checked={checked}
        className="ui-checkbox ui-checkbox-square"
        onClick={() => onChange(!checked)}
      />
      <span>{label}</span>
    </label>
  );
}

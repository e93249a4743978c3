// The form that names a new area and picks its colour, offering first a colour
// no other area has. It does not clear itself: the caller closes or leaves it.
import { useState, type ReactNode } from 'react';
import { Button } from '../../ui/button';
import { Input } from '../../ui/input';
import { areaColor, areaColorChoices, freeAreaColor, useAreas } from './areas';
import { isEnterKey } from '../../ui/keyboard';

export function NewAreaForm(props: { submitLabel: string; onSubmit: (name: string, color: string) => void }): ReactNode {
  const [name, setName] = useState('');
  const areas = useAreas();
  const [picked, setColor] = useState<string | undefined>(undefined);
  const color = picked ?? freeAreaColor(areas ?? []);
  const trimmed = name.trim();
  const submit = (): void => {
    if (trimmed === '') return;
    props.onSubmit(trimmed, color);
  };
  return (
    <div className="new-area-form">
      <Input
        autoFocus
        aria-label="Area name"
        placeholder="Area name"
        value={name}
        onChange={(event) => setName(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (!isEnterKey(event)) return;
          event.preventDefault();
          submit();
        }}
      />
      <div className="new-area-colors" role="radiogroup" aria-label="Color">
        {areaColorChoices.map((choice) => (
          <button
            key={choice}
            type="button"
            role="radio"
            aria-checked={choice === color}
            aria-label={choice}
            className="new-area-color"
            style={{ background: areaColor(choice) }}
            onClick={() => setColor(choice)}
          />
        ))}
      </div>
      <Button variant="primary" disabled={trimmed === ''} onClick={submit}>
        {props.submitLabel}
      </Button>
    </div>
  );
}

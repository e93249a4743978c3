// The labelled fields of the detail forms, and the title field and actions
// both forms share.

import type { ReactNode } from 'react';
import type { Area } from '../../data/records';
import { isEnterKey } from '../../ui/keyboard';
import { Button } from '../../ui/button';
import { Input } from '../../ui/input';
import { customPresetLabel, repeatPresets, type RepeatPreset } from '../format/repeat-presets';
import { reportBackgroundError } from '../../platform/errors';

/**
 * A labelled field. With `problemId`, it keeps a line for why the form cannot
 * be saved, which the field's controls name as their description and which
 * screen readers hear when it changes.
 */
export function DetailField(props: { label: string; children: ReactNode; problemId?: string; problem?: string }): ReactNode {
  return (
    <label className="detail-field">
      <span className="detail-field-label">{props.label}</span>
      {props.children}
      {props.problemId !== undefined && (
        <span className="detail-field-problem" id={props.problemId} aria-live="polite">
          {props.problem ?? ''}
        </span>
      )}
    </label>
  );
}

/** What a control carries while its field has a problem. */
export function problemAttributes(problemId: string, problem: string | undefined): { 'aria-describedby'?: string; 'aria-invalid'?: true } {
  return problem === undefined ? {} : { 'aria-describedby': problemId, 'aria-invalid': true };
}

/** "None", then one entry per area; picks the area's identifier, or nothing for "None". */
export function AreaField(props: {
  areas: readonly Area[];
  value: string | undefined;
  onChange: (areaId: string | undefined) => void;
}): ReactNode {
  return (
    <DetailField label="Area">
      <select
        className="detail-select"
        value={props.value ?? ''}
        onChange={(event) => {
          const chosen = props.areas.find((area) => area.id === event.target.value);
          props.onChange(chosen?.id);
        }}
      >
        <option value="">None</option>
        {props.areas.map((area) => (
          <option key={area.id} value={area.id}>
            {area.name}
          </option>
        ))}
      </select>
    </DetailField>
  );
}

/** The six presets, plus the custom entry while the value is custom (choosing it changes nothing). */
export function RepeatField(props: { value: RepeatPreset; onChange: (preset: RepeatPreset) => void }): ReactNode {
  return (
    <DetailField label="Repeat">
      <select
        className="detail-select"
        value={props.value}
        onChange={(event) => {
          const chosen = repeatPresets.find((p) => p.preset === event.target.value);
          if (chosen) props.onChange(chosen.preset);
        }}
      >
        {repeatPresets.map(({ preset, label }) => (
          <option key={preset} value={preset}>
            {label}
          </option>
        ))}
        {props.value === 'custom' && <option value="custom">{customPresetLabel}</option>}
      </select>
    </DetailField>
  );
}

/**
 * A date or time field. An empty one is marked, so the stylesheet can keep it
 * blank: the desktop web view fills empty fields with today's date or the
 * current time in grey, which reads as a value the item has.
 */
export function WhenInput(props: {
  type: 'date' | 'time';
  label: string;
  value: string;
  onChange: (value: string) => void;
  problem?: { id: string; text: string | undefined };
}): ReactNode {
  return (
    <Input
      type={props.type}
      aria-label={props.label}
      {...(props.problem ? problemAttributes(props.problem.id, props.problem.text) : {})}
      value={props.value}
      {...(props.value === '' ? { 'data-empty': '' } : {})}
      onChange={(event) => props.onChange(event.target.value)}
    />
  );
}

/** The title field: Enter saves, except while it ends an input-method composition. */
export function DetailTitle(props: {
  value: string;
  onChange: (title: string) => void;
  onSave: () => Promise<void>;
  problem?: { id: string; text: string | undefined };
}): ReactNode {
  return (
    <Input
      className="detail-title"
      aria-label="Title"
      {...(props.problem ? problemAttributes(props.problem.id, props.problem.text) : {})}
      value={props.value}
      onChange={(event) => props.onChange(event.target.value)}
      onKeyDown={(event) => {
        if (!isEnterKey(event)) return;
        event.preventDefault();
        props.onSave().catch(reportBackgroundError);
      }}
    />
  );
}

/** "Delete" and "Save"; Save is disabled while the form cannot be saved. A failure stays with the form and is reported. */
export function DetailActions(props: { canSave: boolean; onSave: () => Promise<void>; onDelete: () => Promise<void> }): ReactNode {
  return (
    <div className="detail-actions">
      <Button variant="danger" onClick={() => props.onDelete().catch(reportBackgroundError)}>
        Delete
      </Button>
      <Button variant="primary" disabled={!props.canSave} onClick={() => props.onSave().catch(reportBackgroundError)}>
        Save
      </Button>
    </div>
  );
}

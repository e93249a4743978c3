// The labelled fields of the detail forms, and the title field and actions
// both forms share.

import { useId, type ReactNode } from 'react';
import type { Area } from '../../data/records';
import { isEnterKey } from '../../ui/keyboard';
import { Button } from '../../ui/button';
import { Input } from '../../ui/input';
import { Select } from '../../ui/select';
import { customPresetLabel, repeatPresets, type RepeatPreset } from '../format/repeat-presets';
import { reportBackgroundError } from '../../platform/errors';

/**
 * A labelled field. With `problemId`, it keeps a line for why the form cannot
 * be saved, which the field's controls name as their description and which
 * screen readers hear when it changes.
 */
export function DetailField(props: {
  label: string;
  children: ReactNode;
  problemId?: string;
  problem?: string;
  /** For controls that carry their own names: the field is a group named by its label rather than a label element. */
  isGroup?: boolean;
}): ReactNode {
  const labelId = useId();
  const content = (
    <>
      <span className="detail-field-label" id={labelId}>
        {props.label}
      </span>
      {props.children}
      {props.problemId !== undefined && (
        <span className="detail-field-problem" id={props.problemId} aria-live="polite">
          {props.problem ?? ''}
        </span>
      )}
    </>
  );
  return props.isGroup ? (
    <div className="detail-field" role="group" aria-labelledby={labelId}>
      {content}
    </div>
  ) : (
    <label className="detail-field">{content}</label>
  );
}

/** What a control carries while its field has a problem. */
export function problemAttributes(problemId: string, problem: string | undefined): { 'aria-describedby'?: string; 'aria-invalid'?: true } {
  return problem === undefined ? {} : { 'aria-describedby': problemId, 'aria-invalid': true };
}

/** The area picker's entry for "no area": no area identifier looks like it. */
const noArea = 'none:';

/** "None", then one entry per area; picks the area's identifier, or nothing for "None". */
export function AreaField(props: {
  areas: readonly Area[];
  value: string | undefined;
  onChange: (areaId: string | undefined) => void;
}): ReactNode {
  const options = [{ value: noArea, label: 'None' }, ...props.areas.map((area) => ({ value: area.id, label: area.name }))];
  return (
    <DetailField label="Area" isGroup>
      <Select
        className="detail-select"
        label="Area"
        value={props.areas.some((area) => area.id === props.value) ? (props.value ?? noArea) : noArea}
        options={options}
        onChange={(value) => props.onChange(props.areas.find((area) => area.id === value)?.id)}
      />
    </DetailField>
  );
}

/** The six presets, plus the custom entry while the value is custom (choosing it changes nothing). */
export function RepeatField(props: { value: RepeatPreset; onChange: (preset: RepeatPreset) => void }): ReactNode {
  const options = [
    ...repeatPresets.map(({ preset, label }) => ({ value: preset, label })),
    ...(props.value === 'custom' ? [{ value: 'custom' as const, label: customPresetLabel }] : []),
  ];
  return (
    <DetailField label="Repeat" isGroup>
      <Select
        className="detail-select"
        label="Repeat"
        value={props.value}
        options={options}
        onChange={(preset) => {
          if (preset !== 'custom') props.onChange(preset);
        }}
      />
    </DetailField>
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
      <Button variant="danger" onClick={() => void props.onDelete().catch(reportBackgroundError)}>
        Delete
      </Button>
      <Button variant="primary" disabled={!props.canSave} onClick={() => void props.onSave().catch(reportBackgroundError)}>
        Save
      </Button>
    </div>
  );
}

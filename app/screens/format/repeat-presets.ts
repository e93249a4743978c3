// Repetition presets: what the detail forms offer instead of a rule editor.
//
// A preset stands for one rule text for a given start date. A stored rule maps
// back to a preset only when it is exactly the text that preset would write for
// the item's date; any other rule (a weekly rule on another weekday, INTERVAL,
// COUNT, UNTIL, the "RRULE:" prefix, an unsupported rule) is "custom", which
// the forms keep unchanged unless the user picks another preset.

import { weekdayIndex } from './dates';

export type RepeatPreset = 'none' | 'daily' | 'weekdays' | 'weekly' | 'monthly' | 'yearly' | 'custom';

/** The weekday codes of rule texts, index 0 = Sunday. */
export const weekdayCodes = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'] as const;

export const customPresetLabel = 'Custom rule (kept as is)';

interface PresetDefinition {
  readonly preset: Exclude<RepeatPreset, 'custom'>;
  readonly label: string;
  readonly ruleFor: (date: string) => string | undefined;
}

/** The presets in the order offered. */
export const repeatPresets: readonly PresetDefinition[] = [
  { preset: 'none', label: 'Does not repeat', ruleFor: () => undefined },
  { preset: 'daily', label: 'Every day', ruleFor: () => 'FREQ=DAILY' },
  { preset: 'weekdays', label: 'Every weekday', ruleFor: () => 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR' },
  { preset: 'weekly', label: 'Every week', ruleFor: (date) => `FREQ=WEEKLY;BYDAY=${weekdayCodes[weekdayIndex(date)]}` },
  {
    preset: 'monthly',
    label: 'Every month',
    ruleFor: (date) => `FREQ=MONTHLY;BYMONTHDAY=${Number(date.split('-')[2] ?? 1)}`,
  },
  { preset: 'yearly', label: 'Every year', ruleFor: () => 'FREQ=YEARLY' },
];

/** The rule text of every preset but "none" for a start date. */
export function presetRules(date: string): Partial<Record<RepeatPreset, string>> {
  const rules: Partial<Record<RepeatPreset, string>> = {};
  for (const { preset, ruleFor } of repeatPresets) {
    const rule = ruleFor(date);
    if (rule !== undefined) rules[preset] = rule;
  }
  return rules;
}

export function presetOf(rule: string | undefined, date: string): RepeatPreset {
  if (rule === undefined) return 'none';
  for (const { preset, ruleFor } of repeatPresets) {
    if (ruleFor(date) === rule) return preset;
  }
  return 'custom';
}

/** The rule a preset writes for a start date; none for "none" and "custom". */
export function presetRule(preset: RepeatPreset, date: string): string | undefined {
  return repeatPresets.find((p) => p.preset === preset)?.ruleFor(date);
}

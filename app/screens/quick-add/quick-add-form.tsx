// The one-line quick-add form that the in-app dialog and the quick-add window
// both host: a field, and a preview of what Enter will make.
//
// Enter while a creation is still being saved, or after it succeeded, does
// nothing, so a slow save or a repeated key never makes the item twice. The
// form never clears its text: its host closes or remounts it after a
// creation, and a failed save leaves the text as typed for another try.

import { useRef, useState, type ReactNode } from 'react';
import { reportBackgroundError } from '../../data/adapter';
import { useServices } from '../../data/live-query';
import { loadAreas } from '../areas/areas';
import { isEnterKey } from '../../ui/keyboard';
import { useSave } from '../../sync/save';
import { systemTimeZone } from '../../time/time';
import { createFromQuickAdd, type QuickAddResult } from './create';
import { previewLine } from './describe';
import { parseQuickAdd, quickAddMaxLength } from './parse';

export const quickAddPlaceholder = 'Lunch with Tovi tomorrow 12:30pm';

export function QuickAddForm(props: { onCreated: (result: QuickAddResult) => void }): ReactNode {
  const { db } = useServices();
  const save = useSave();
  const [text, setText] = useState('');
  const phase = useRef<'idle' | 'saving' | 'created'>('idle');
  const timeZone = systemTimeZone();
  const parsed = text.trim() === '' ? undefined : parseQuickAdd({ text, now: Date.now(), timeZone });

  async function create(): Promise<void> {
    if (parsed === undefined || phase.current !== 'idle') return;
    phase.current = 'saving';
    let result: QuickAddResult;
    try {
      const areas = await loadAreas(db);
      result = await createFromQuickAdd({ parsed, areas, now: Date.now(), save });
    } catch (failure) {
      phase.current = 'idle';
      throw failure;
    }
    phase.current = 'created';
    props.onCreated(result);
  }

  return (
    <div className="quick-add">
      <input
        className="ui-input quick-add-input"
        aria-label="Quick add"
        placeholder={quickAddPlaceholder}
        autoFocus
        maxLength={quickAddMaxLength}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (!isEnterKey(event)) return;
          event.preventDefault();
          create().catch(reportBackgroundError);
        }}
      />
      <p className="quick-add-preview">{parsed === undefined ? '' : previewLine(parsed, timeZone)}</p>
    </div>
  );
}

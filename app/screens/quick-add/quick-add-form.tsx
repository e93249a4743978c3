// The one-line quick-add form that the in-app dialog and the quick-add window
// both host: a field, and a preview of what Enter will make.
//
// When the preview says some of the text was not understood, the first Enter
// files nothing and says so; a second Enter on the same text files the item
// as the preview shows it.
//
// Enter while a creation is still being saved, or after it succeeded, does
// nothing, so a slow save or a repeated key never makes the item twice. The
// form never clears its text: its host closes or remounts it after a
// creation, and a failed save leaves the text as typed for another try.

import { useRef, useState, type ReactNode } from 'react';
import { loadAreas, useAreas } from '../areas/areas';
import { isEnterKey } from '../../ui/keyboard';
import { useSave } from '../../sync/save';
import { systemTimeZone } from '../../time/time';
import { createFromQuickAdd, type QuickAddResult } from '../new-items/create';
import { hasUnreadText, previewLine, quickAddProblems } from './describe';
import { parseQuickAdd, quickAddMaxLength, type ParsedQuickAdd } from '../new-items/parse';
import { reportBackgroundError } from '../../platform/errors';
import { useServices } from '../../sync/services';

function withoutArea(parsed: ParsedQuickAdd): ParsedQuickAdd {
  const { areaName: _unused, ...rest } = parsed;
  return rest as ParsedQuickAdd;
}

const quickAddPlaceholder = 'Lunch with Tovi tomorrow 12:30pm';

export function QuickAddForm(props: { onCreated: (result: QuickAddResult) => void }): ReactNode {
  const { db } = useServices();
  const save = useSave();
  const [text, setText] = useState('');
  // The text on which Enter was pressed once while part of it was not understood.
  const [askedFor, setAskedFor] = useState<string | undefined>(undefined);
  const phase = useRef<'idle' | 'saving' | 'created'>('idle');
  const timeZone = systemTimeZone();
  const areas = useAreas();
  const parsed = text.trim() === '' ? undefined : parseQuickAdd({ text, now: Date.now(), timeZone });
  const problems = parsed === undefined ? [] : quickAddProblems(parsed, areas);
  // An area that does not exist is not shown as if it applied.
  const shown = parsed !== undefined && problems.some((p) => p.startsWith('No area')) ? withoutArea(parsed) : parsed;

  const isAsking = askedFor === text && hasUnreadText(problems);

  async function create(): Promise<void> {
    if (parsed === undefined || phase.current !== 'idle') return;
    if (hasUnreadText(problems) && !isAsking) {
      setAskedFor(text);
      return;
    }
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
      <p className="quick-add-preview">{shown === undefined ? '' : previewLine(shown, timeZone)}</p>
      <p className="quick-add-problem" role="status">
        {[...problems, ...(isAsking ? ['Press Enter again to add it as shown'] : [])].join(' \u00b7 ')}
      </p>
    </div>
  );
}

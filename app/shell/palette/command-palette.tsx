// The command palette: one input that runs commands and finds notes, tasks
// and events by title. Its body exists only while it is open, so every
// opening starts with an empty query and the first row active.
import { useRouter } from '@tanstack/react-router';
import { useId, useMemo, useState, type ReactNode } from 'react';
import { useEvents, useTasks } from '../../data/live-query';
import { useNotes } from '../../editor/note-records';
import { systemTimeZone } from '../../time/time';
import { Dialog } from '../../ui/dialog';
import { Input } from '../../ui/input';
import { useAreas } from '../../screens/areas/areas';
import { isEnterKey, isImeComposing } from '../../ui/keyboard';
import { setTheme } from '../../ui/theme';
import { setPaletteOpen, setQuickAddOpen, setSelection, usePaletteOpen } from '../../screens/ui-store';
import { paletteCommands, type PaletteCommand } from './commands';

const none: readonly never[] = [];

function PaletteBody(): ReactNode {
  const router = useRouter();
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const areas = useAreas() ?? none;
  const events = useEvents() ?? none;
  const tasks = useTasks() ?? none;
  const notes = useNotes() ?? none;
  const timeZone = systemTimeZone();
  const listId = useId();

  const rows = useMemo(
    () =>
      paletteCommands({
        query,
        areas,
        events,
        tasks,
        notes,
        timeZone,
        now: Date.now(),
        go: (path) => void router.navigate({ href: path }),
        select: setSelection,
        openQuickAdd: () => setQuickAddOpen(true),
        setTheme,
      }),
    [query, areas, events, tasks, notes, timeZone, router],
  );
  const shown = Math.min(active, Math.max(rows.length - 1, 0));

  const run = (index: number): void => {
    const row: PaletteCommand | undefined = rows[index];
    if (!row) return;
    setPaletteOpen(false);
    row.run();
  };

  return (
    <div className="palette">
      <Input
        autoFocus
        className="palette-input"
        aria-label="Search or run a command"
        placeholder="Search or run a command"
        role="combobox"
        aria-expanded="true"
        aria-controls={listId}
        aria-activedescendant={rows.length > 0 ? `${listId}-${shown}` : undefined}
        value={query}
        onChange={(event) => {
          setQuery(event.currentTarget.value);
          setActive(0);
        }}
        onKeyDown={(event) => {
          if (isImeComposing(event)) return;
          if (event.key === 'ArrowDown') {
            event.preventDefault();
            setActive(Math.min(shown + 1, rows.length - 1));
          } else if (event.key === 'ArrowUp') {
            event.preventDefault();
            setActive(Math.max(shown - 1, 0));
          } else if (isEnterKey(event)) {
            event.preventDefault();
            run(shown);
          }
        }}
      />
      <div className="palette-list" role="listbox" id={listId} aria-label="Results">
        {rows.length === 0 && <div className="palette-empty">No results</div>}
        {rows.map((row, index) => (
          <div
            key={row.id}
            id={`${listId}-${index}`}
            role="option"
            aria-selected={index === shown}
            className={index === shown ? 'palette-row palette-row-active' : 'palette-row'}
            onMouseMove={() => {
              if (index !== shown) setActive(index);
            }}
            onClick={() => run(index)}
          >
            <span>{row.label}</span>
            <span className="palette-hint">{row.hint}</span>
          </div>
        ))}
      </div>
    </div>
  );
}

export function CommandPalette(): ReactNode {
  const isOpen = usePaletteOpen();
  return (
    <Dialog isOpen={isOpen} onOpenChange={setPaletteOpen} title="Search" isTitleHidden isWide>
      {isOpen && <PaletteBody />}
    </Dialog>
  );
}

// The navigation column of the main window: search, the planner's pages, the
// areas (with the form for a new one), pinned notes, and at the foot the sync
// indicator, settings and trash.
import { modShortcutText } from '../../platform/shell';
import { Link, useRouterState } from '@tanstack/react-router';
import { Calendar, FileText, Layers, ListChecks, Plus, Search, Settings, Sun, Trash2 } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Icon, type IconComponent } from '../../ui/icon';
import { IconButton } from '../../ui/icon-button';
import { Popover } from '../../ui/popover';
import { useNotes } from '../../editor/note-records';
import { areaColor, createArea, useAreas } from '../../screens/areas/areas';
import { calendarWeekOfToday } from '../../screens/calendar/route-checks';
import { useSave } from '../../sync/save';
import { setPaletteOpen } from '../../screens/ui-store';
import { NewAreaForm } from '../../screens/areas/new-area-form';
import { SyncStatus } from './sync-indicator';
import { reportBackgroundError } from '../../platform/errors';

/** Whether `path` is `target` or lies below it. */
function isActivePath(path: string, target: string): boolean {
  const base = target.endsWith('/') ? target.slice(0, -1) : target;
  return path === target || path === base || path.startsWith(`${base}/`);
}

function SidebarLink(props: { to: string; label: string; path: string; icon?: IconComponent; marker?: ReactNode }): ReactNode {
  const active = isActivePath(props.path, props.to);
  return (
    <Link
      to={props.to}
      className={active ? 'sidebar-row sidebar-active' : 'sidebar-row'}
      activeProps={{}}
      inactiveProps={{}}
      aria-current={active ? 'page' : undefined}
    >
      {props.icon !== undefined ? <Icon icon={props.icon} /> : props.marker}
      <span className="sidebar-label">{props.label}</span>
    </Link>
  );
}

function NewAreaButton(): ReactNode {
  const [isOpen, setOpen] = useState(false);
  const save = useSave();
  return (
    <Popover isOpen={isOpen} onOpenChange={setOpen} label="New area" trigger={<IconButton icon={Plus} label="New area" />}>
      <NewAreaForm
        submitLabel="Create area"
        onSubmit={(name, color) => {
          setOpen(false);
          createArea(name, color, save).catch(reportBackgroundError);
        }}
      />
    </Popover>
  );
}

export function Sidebar(): ReactNode {
  const path = useRouterState({ select: (state) => state.location.pathname });
  const areas = useAreas() ?? [];
  const pinned = (useNotes() ?? []).filter((note) => note.isPinned && note.deletedAt === undefined);
  return (
    <nav className="sidebar" aria-label="Main">
      <button type="button" className="sidebar-row sidebar-search" onClick={() => setPaletteOpen(true)}>
        <Icon icon={Search} />
        <span className="sidebar-label">Search</span>
        <span className="sidebar-hint">{modShortcutText('K')}</span>
      </button>
      <div className="sidebar-group">
        <SidebarLink to="/today" label="Today" icon={Sun} path={path} />
        <SidebarLink to="/upcoming" label="Upcoming" icon={Layers} path={path} />
        <SidebarLink to={calendarWeekOfToday()} label="Calendar" icon={Calendar} path={path} />
        <SidebarLink to="/tasks" label="Tasks" icon={ListChecks} path={path} />
        <SidebarLink to="/notes" label="Notes" icon={FileText} path={path} />
      </div>
      <div className="sidebar-group">
        <div className="sidebar-heading">
          <span>Areas</span>
          <NewAreaButton />
        </div>
        {areas.map((area) => (
          <SidebarLink
            key={area.id}
            to={`/areas/${area.id}`}
            label={area.name}
            path={path}
            marker={<span className="sidebar-dot" style={{ background: areaColor(area.color) }} aria-hidden="true" />}
          />
        ))}
      </div>
      {pinned.length > 0 && (
        <div className="sidebar-group">
          <div className="sidebar-heading">
            <span>Pinned</span>
          </div>
          {pinned.map((note) => (
            <SidebarLink
              key={note.id}
              to={`/notes/${note.id}`}
              label={note.title === '' ? 'Untitled' : note.title}
              icon={FileText}
              path={path}
            />
          ))}
        </div>
      )}
      <div className="sidebar-footer">
        <SyncStatus />
        <SidebarLink to="/settings/appearance" label="Settings" icon={Settings} path={path} />
        <SidebarLink to="/trash" label="Trash" icon={Trash2} path={path} />
      </div>
    </nav>
  );
}

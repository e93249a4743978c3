// The main window's layout while signed in: the sidebar, the page with the
// detail panel beside it, and the shell's overlays; it also runs the shell's
// background behaviours for as long as it is shown.
//
// In a narrow window (below 900 px) the sidebar folds away behind a button at
// the top left; opened, it lies over the page until a place is chosen, the
// page beside it is pressed, or Escape is pressed.
import { Outlet, useRouterState } from '@tanstack/react-router';
import { Menu } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
import { IconButton } from '../../ui/icon-button';
import { ToastHost } from '../../ui/toast';
import { DetailPanel } from '../../screens/detail/detail-panel';
import { QuickAddDialog } from '../../screens/quick-add/quick-add-dialog';
import { useKeyboardNavigation } from '../keyboard-navigation';
import { useOnboardingRedirect } from '../../screens/onboarding/onboarding';
import { CommandPalette } from '../palette/command-palette';
import { useReminderPoller } from '../reminders';
import { RepeatScopeDialogHost } from '../../screens/detail/repeat-scope';
import { TaskDragGhost } from '../../screens/rows/task-drag';
import { useUpdateChecks } from '../updates';
import { windowDragAttribute } from '../../ui/page-header';
import { Sidebar } from './sidebar';

/**
 * The shell's background behaviours, drawn beside the layout rather than in
 * it: the lists they read (every task, every event, the areas, the sync
 * status) arrive just after the first screen, and each arrival would draw the
 * whole layout again while that screen is still on its way to the window.
 */
function ShellBehaviours(): null {
  useOnboardingRedirect();
  useReminderPoller();
  useUpdateChecks();
  return null;
}

export function AppLayout(): ReactNode {
  useKeyboardNavigation();
  const [isSidebarOpen, setSidebarOpen] = useState(false);
  const path = useRouterState({ select: (state) => state.location.pathname });
  useEffect(() => setSidebarOpen(false), [path]);
  return (
    <div
      className="app"
      data-sidebar={isSidebarOpen ? 'open' : undefined}
      onKeyDown={(event) => {
        if (event.key !== 'Escape' || !isSidebarOpen) return;
        event.preventDefault();
        setSidebarOpen(false);
        document.querySelector<HTMLElement>('.sidebar-toggle')?.focus();
      }}
    >
      <ShellBehaviours />
      <div className="titlebar-drag" {...windowDragAttribute} />
      <Sidebar />
      {isSidebarOpen && <div className="sidebar-scrim" aria-hidden="true" onClick={() => setSidebarOpen(false)} />}
      <div className="app-panel">
        <IconButton
          icon={Menu}
          label={isSidebarOpen ? 'Hide sidebar' : 'Show sidebar'}
          className="sidebar-toggle"
          aria-expanded={isSidebarOpen}
          onClick={() => setSidebarOpen((open) => !open)}
        />
        <main className="app-main">
          <Outlet />
        </main>
        <DetailPanel />
      </div>
      <CommandPalette />
      <QuickAddDialog />
      <RepeatScopeDialogHost />
      <TaskDragGhost />
      <ToastHost />
    </div>
  );
}

// The main window's layout while signed in: the sidebar, the page with the
// detail panel beside it, and the shell's overlays; it also runs the shell's
// background behaviours for as long as it is shown.
import { Outlet } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { ToastHost } from '../../ui/toast';
import { DetailPanel } from '../../screens/detail/detail-panel';
import { QuickAddDialog } from '../../screens/quick-add/quick-add-dialog';
import { useKeyboardNavigation } from '../keyboard-navigation';
import { useOnboardingRedirect } from '../../screens/onboarding/onboarding';
import { CommandPalette } from '../palette/command-palette';
import { useReminderPoller } from '../reminders';
import { RepeatScopeDialogHost } from '../../screens/detail/repeat-scope';
import { TaskDragGhost } from '../../screens/tasks/task-drag';
import { useUpdateChecks } from '../updates';
import { windowDragAttribute } from '../../ui/page-header';
import { Sidebar } from './sidebar';

export function AppLayout(): ReactNode {
  useKeyboardNavigation();
  useOnboardingRedirect();
  useReminderPoller();
  useUpdateChecks();
  return (
    <div className="app">
      <div className="titlebar-drag" {...windowDragAttribute} />
      <Sidebar />
      <div className="app-panel">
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

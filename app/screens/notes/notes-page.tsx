// Placeholder until the notes page is built: the list pane's header beside
// the open note (or the line that asks to pick one).
import { Outlet } from '@tanstack/react-router';
import type { ReactNode } from 'react';
import { PageHeader } from '../../shell/layouts/page-header';

export function NotesPage(): ReactNode {
  return (
    <div className="notes">
      <section className="notes-list-pane">
        <PageHeader title="Notes" />
      </section>
      <section className="notes-editor-pane">
        <Outlet />
      </section>
    </div>
  );
}

export function NotesIndexPage(): ReactNode {
  return <p className="empty-line notes-empty">Select a note or create one.</p>;
}

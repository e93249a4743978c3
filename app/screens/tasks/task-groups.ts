// The Tasks page's two views.
export type TaskView = 'open' | 'done';

// Short messages at the bottom corner of the window, oldest first. Each lives
// 5 s from its creation unless its action is used first.
import type { ReactNode } from 'react';
import { createStore, useStore } from '../platform/store';
import { reportBackgroundError } from '../data/adapter';

export const toastLifetime = 5000;

export interface Toast {
  readonly id: string;
  readonly message: string;
  readonly actionLabel?: string;
  readonly onAction?: () => void;
}

export const toastStore = createStore<{ toasts: readonly Toast[] }>({ toasts: [] });

export function showToast(input: { message: string; actionLabel?: string; onAction?: () => void }): void {
  const toast: Toast = {
    id: crypto.randomUUID(),
    message: input.message,
    ...(input.actionLabel !== undefined ? { actionLabel: input.actionLabel } : {}),
    ...(input.onAction !== undefined ? { onAction: input.onAction } : {}),
  };
  toastStore.set({ toasts: [...toastStore.get().toasts, toast] });
  setTimeout(() => dismissToast(toast.id), toastLifetime);
}

export function dismissToast(id: string): void {
  toastStore.set({ toasts: toastStore.get().toasts.filter((toast) => toast.id !== id) });
}

function runAction(toast: Toast): void {
  try {
    toast.onAction?.();
  } catch (failure) {
    // The toast stays until its timer, so the user sees the action did not go through.
    reportBackgroundError(failure);
    return;
  }
  dismissToast(toast.id);
}

const selectToasts = (state: { toasts: readonly Toast[] }) => state.toasts;

export function ToastHost(): ReactNode {
  const toasts = useStore(toastStore, selectToasts);
  return (
    <div className="ui-toast-host" role="status" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className="ui-toast">
          <span>{toast.message}</span>
          {toast.actionLabel !== undefined && (
            <button type="button" className="ui-toast-action" onClick={() => runAction(toast)}>
              {toast.actionLabel}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}

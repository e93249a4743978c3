// The interface state of one window: what the detail panel shows, and whether
// the command palette or the in-app quick add is open. Never stored; fresh at
// every page load. At most one of the two dialogs is open.
import type { Occurrence } from '../time/expand';
import { createStore, useStore } from '../platform/store';

export type Selection = { readonly kind: 'task'; readonly taskId: string } | { readonly kind: 'event'; readonly occurrence: Occurrence };

export interface UiState {
  selection?: Selection;
  isPaletteOpen: boolean;
  isQuickAddOpen: boolean;
}

export const uiStore = createStore<UiState>({ isPaletteOpen: false, isQuickAddOpen: false });

const selectSelection = (state: UiState) => state.selection;
const selectPaletteOpen = (state: UiState) => state.isPaletteOpen;
const selectQuickAddOpen = (state: UiState) => state.isQuickAddOpen;

export function useSelection(): Selection | undefined {
  return useStore(uiStore, selectSelection);
}

export function setSelection(selection: Selection | undefined): void {
  uiStore.set({ selection });
}

export function usePaletteOpen(): boolean {
  return useStore(uiStore, selectPaletteOpen);
}

export function setPaletteOpen(isOpen: boolean): void {
  uiStore.set({ isPaletteOpen: isOpen, isQuickAddOpen: false });
}

export function useQuickAddOpen(): boolean {
  return useStore(uiStore, selectQuickAddOpen);
}

export function setQuickAddOpen(isOpen: boolean): void {
  uiStore.set({ isQuickAddOpen: isOpen, isPaletteOpen: false });
}

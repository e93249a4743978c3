// Checklist items linked to tasks, on the editor's side.
//
// An item becomes linked when it receives a task id (`convertChecklistItemToTask`,
// Mod-Shift-t, the "Convert to task" button, the slash menu); the page then
// makes the task. From then on:
// - the user ticking or unticking a linked item is reported to the page
//   (`taskItemChanged`), which completes or reopens the task;
// - the page sets items from their tasks (`setTaskItemChecked`) when the task
//   changes anywhere.
//
// Changes this module makes itself carry the `taskSync` meta and are kept out
// of the undo history, so undo never takes a task id off an item whose task
// exists, and a tick set from the task is never reported back. Changes that
// arrive through the document binding (first rendering, other windows and
// devices, undo and redo) are never reported either.
//
// One task id may sit on several items (an item copied within the note). They
// are kept alike: setting from the task sets all of them, and ticking any of
// them is reported (a report happens when, with the same items carrying the
// id, more or fewer of them are ticked than before).
import { Extension, type Editor } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type Selection, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import { newId } from '../data/ids';
import type { EditorHooks, HooksSource } from './hooks';
import { reportBackgroundError } from '../platform/errors';

const taskSync = 'taskSync';
const checklistKey = new PluginKey('checklistToTask');

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    checklistToTask: {
      /** Links the checklist item at the position (or the caret) to a new task. */
      convertChecklistItemToTask: (position?: number) => ReturnType;
      /** Sets every item linked to the task to the state, without reporting it. */
      setTaskItemChecked: (taskId: string, checked: boolean) => ReturnType;
    };
  }
}

interface FoundTaskItem {
  node: ProseMirrorNode;
  pos: number;
}

function isTaskItem(node: ProseMirrorNode | null | undefined): node is ProseMirrorNode {
  return node?.type.name === 'taskItem';
}

function linkedTaskId(node: ProseMirrorNode): string | undefined {
  return typeof node.attrs.taskId === 'string' ? node.attrs.taskId : undefined;
}

/** The item starting at the position, else the innermost item around it (or around the selection's start). */
function findTaskItem(doc: ProseMirrorNode, selection: Selection | undefined, position?: number): FoundTaskItem | undefined {
  let $pos = selection?.$from;
  if (position !== undefined) {
    if (position < 0 || position > doc.content.size) return undefined;
    const at = doc.nodeAt(position);
    if (isTaskItem(at)) return { node: at, pos: position };
    $pos = doc.resolve(position);
  }
  if (!$pos) return undefined;
  for (let depth = $pos.depth; depth > 0; depth -= 1) {
    const node = $pos.node(depth);
    if (isTaskItem(node)) return { node, pos: $pos.before(depth) };
  }
  return undefined;
}

/** The item's whole text, nested items included, without separators; mentions and breaks give nothing. */
function taskItemTitle(node: ProseMirrorNode): string {
  let title = '';
  node.descendants((child) => {
    if (child.isText) title += child.text ?? '';
  });
  return title.trim();
}

interface CheckCount {
  items: number;
  checked: number;
}

type Range = readonly [from: number, to: number];

/**
 * What a transaction touched: ranges in the document before it and the
 * matching ranges after it. Everything outside them is the same on both
 * sides, so comparing what lies inside is comparing the whole documents,
 * and a keystroke costs the same in a long note as in a short one.
 */
function changedRanges(tr: Transaction): { before: Range[]; after: Range[] } {
  const before: Range[] = [];
  const after: Range[] = [];
  tr.steps.forEach((step, index) => {
    const toStart = tr.mapping.slice(0, index).invert();
    const toEnd = tr.mapping.slice(index + 1);
    const add = (oldFrom: number, oldTo: number, newFrom: number, newTo: number) => {
      before.push([toStart.map(oldFrom, -1), toStart.map(oldTo, 1)]);
      after.push([toEnd.map(newFrom, -1), toEnd.map(newTo, 1)]);
    };
    let mapped = false;
    step.getMap().forEach((oldFrom, oldTo, newFrom, newTo) => {
      mapped = true;
      add(oldFrom, oldTo, newFrom, newTo);
    });
    // Attribute steps move nothing, so their maps are empty.
    const pos = (step as { pos?: unknown }).pos;
    if (!mapped && typeof pos === 'number') add(pos, pos + 1, pos, pos + 1);
  });
  return { before, after };
}

/** Each checklist item meeting one of the ranges (the items around them included), once. */
function taskItemsIn(doc: ProseMirrorNode, ranges: readonly Range[]): FoundTaskItem[] {
  const seen = new Map<number, ProseMirrorNode>();
  for (const [from, to] of ranges) {
    doc.nodesBetween(Math.max(0, from - 1), Math.min(doc.content.size, to + 1), (node, pos) => {
      if (isTaskItem(node)) seen.set(pos, node);
      // No item lies in a paragraph or heading: their text is not walked.
      return node.isBlock && !node.isTextblock;
    });
  }
  return [...seen].map(([pos, node]) => ({ node, pos }));
}

/** For each task id: how many of the items carry it and how many of those are ticked. */
function countTaskChecks(items: readonly FoundTaskItem[]): Map<string, CheckCount> {
  const counts = new Map<string, CheckCount>();
  for (const { node } of items) {
    const taskId = linkedTaskId(node);
    if (taskId === undefined) continue;
    const count = counts.get(taskId) ?? { items: 0, checked: 0 };
    count.items += 1;
    if (node.attrs.checked === true) count.checked += 1;
    counts.set(taskId, count);
  }
  return counts;
}

/** The user's ticks in a transaction: task id and new state. */
function tickedTasks(tr: Transaction, before: ProseMirrorNode): { taskId: string; isChecked: boolean }[] {
  const ranges = changedRanges(tr);
  const old = countTaskChecks(taskItemsIn(before, ranges.before));
  const ticks: { taskId: string; isChecked: boolean }[] = [];
  for (const [taskId, now] of countTaskChecks(taskItemsIn(tr.doc, ranges.after))) {
    const was = old.get(taskId);
    if (!was || was.items !== now.items || was.checked === now.checked) continue;
    ticks.push({ taskId, isChecked: now.checked > was.checked });
  }
  return ticks;
}

function isOwnOrBindingChange(tr: Transaction): boolean {
  return tr.getMeta(taskSync) === true || tr.getMeta(ySyncPluginKey)?.isChangeOrigin === true;
}

/** Marks a change this module makes: not a tick, and not part of the undo history. */
function markTaskSync(tr: Transaction): Transaction {
  return tr.setMeta(taskSync, true).setMeta('addToHistory', false);
}

function itemsLinkedTo(doc: ProseMirrorNode, taskId: string): FoundTaskItem[] {
  const items: FoundTaskItem[] = [];
  doc.descendants((node, pos) => {
    if (isTaskItem(node) && linkedTaskId(node) === taskId) items.push({ node, pos });
    return node.isBlock && !node.isTextblock;
  });
  return items;
}

/** Takes a task id off its items again: the task it named was never made. */
function unlinkTask(editor: Editor, taskId: string): void {
  if (editor.isDestroyed) return;
  const { state, view } = editor;
  const items = itemsLinkedTo(state.doc, taskId);
  if (items.length === 0) return;
  const tr = state.tr;
  for (const { node, pos } of items) tr.setNodeMarkup(pos, undefined, { ...node.attrs, taskId: null });
  view.dispatch(markTaskSync(tr));
}

function convertButton(editor: Editor, getPos: () => number | undefined): HTMLElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'note-task-convert';
  button.contentEditable = 'false';
  button.textContent = 'Convert to task';
  button.addEventListener('mousedown', (event) => {
    event.preventDefault();
    // The button stands at the end of its item's first paragraph.
    const at = getPos();
    const item = at === undefined ? undefined : findTaskItem(editor.state.doc, editor.state.selection, at);
    if (item) editor.commands.convertChecklistItemToTask(item.pos);
  });
  return button;
}

/** A linked item's class, or an unlinked item's convert button. */
function itemDecorations(editor: Editor, { node, pos }: FoundTaskItem): Decoration[] {
  if (linkedTaskId(node) !== undefined) return [Decoration.node(pos, pos + node.nodeSize, { class: 'is-task-linked' })];
  if (!node.firstChild) return [];
  const end = pos + 2 + node.firstChild.content.size;
  const toDom = (_view: unknown, getPos: () => number | undefined) => convertButton(editor, getPos);
  return [Decoration.widget(end, toDom, { side: 1, key: `convert-${pos}`, ignoreSelection: true, convertButton: true })];
}

/** The decorations an item put there itself (not those of items nested in it). */
function decorationsOf(set: DecorationSet, doc: ProseMirrorNode, { node, pos }: FoundTaskItem): Decoration[] {
  const end = pos + node.nodeSize;
  return set
    .find(pos, end)
    .filter((d) => (d.spec.convertButton === true ? findTaskItem(doc, undefined, d.from)?.pos === pos : d.from === pos && d.to === end));
}

/**
 * Decorations are kept from one state to the next: mapped through each
 * transaction and made again only for the items it touched.
 */
function nextDecorations(editor: Editor, set: DecorationSet, tr: Transaction): DecorationSet {
  if (!tr.docChanged) return set;
  const mapped = set.map(tr.mapping, tr.doc);
  const items = taskItemsIn(tr.doc, changedRanges(tr).after);
  return mapped.remove(items.flatMap((item) => decorationsOf(mapped, tr.doc, item))).add(
    tr.doc,
    items.flatMap((item) => itemDecorations(editor, item)),
  );
}

function allDecorations(editor: Editor, doc: ProseMirrorNode): DecorationSet {
  return DecorationSet.create(
    doc,
    taskItemsIn(doc, [[0, doc.content.size]]).flatMap((item) => itemDecorations(editor, item)),
  );
}

function needsHooks(): EditorHooks {
  throw new Error('checklist conversion needs hooks');
}

export const checklistToTask = Extension.create<{ hooks: HooksSource }>({
  name: 'checklistToTask',

  addOptions() {
    return { hooks: needsHooks };
  },

  addCommands() {
    return {
      convertChecklistItemToTask:
        (position) =>
        ({ tr, dispatch, editor }) => {
          if (!editor.isEditable) return false;
          const item = findTaskItem(tr.doc, tr.selection, position);
          if (!item || linkedTaskId(item.node) !== undefined) return false;
          if (!dispatch) return true;
          const hooks = this.options.hooks();
          const conversion = { taskId: newId(), title: taskItemTitle(item.node), isChecked: item.node.attrs.checked === true };
          markTaskSync(tr.setNodeMarkup(item.pos, undefined, { ...item.node.attrs, taskId: conversion.taskId }));
          // The hook runs once the transaction is in the document (a chain
          // dispatches after its commands), and only if it got there.
          queueMicrotask(() => {
            if (itemsLinkedTo(editor.state.doc, conversion.taskId).length === 0) return;
            Promise.resolve()
              .then(() => hooks.convertToTask(conversion))
              .catch((failure: unknown) => {
                unlinkTask(editor, conversion.taskId);
                reportBackgroundError(failure);
              });
          });
          return true;
        },
      setTaskItemChecked:
        (taskId, checked) =>
        ({ tr, dispatch, editor }) => {
          if (!editor.isEditable) return false;
          const items = itemsLinkedTo(tr.doc, taskId).filter(({ node }) => (node.attrs.checked === true) !== checked);
          if (items.length === 0) return false;
          if (dispatch) {
            for (const { node, pos } of items) tr.setNodeMarkup(pos, undefined, { ...node.attrs, checked });
            markTaskSync(tr);
          }
          return true;
        },
    };
  },

  addKeyboardShortcuts() {
    return {
      'Mod-Shift-t': () => this.editor.commands.convertChecklistItemToTask(),
    };
  },

  addProseMirrorPlugins() {
    const editor = this.editor;
    const hooks = () => this.options.hooks();
    return [
      new Plugin({
        key: checklistKey,
        state: {
          init: (_config, state) => allDecorations(editor, state.doc),
          apply: (tr, decorations, oldState) => {
            if (tr.docChanged && !isOwnOrBindingChange(tr)) {
              for (const tick of tickedTasks(tr, oldState.doc)) {
                queueMicrotask(() => {
                  Promise.resolve()
                    .then(() => hooks().taskItemChanged(tick))
                    .catch(reportBackgroundError);
                });
              }
            }
            return nextDecorations(editor, decorations, tr);
          },
        },
        props: {
          // Drawn only while the editor can be edited.
          decorations(state) {
            if (!editor.isEditable) return DecorationSet.empty;
            const decorations = checklistKey.getState(state) as DecorationSet;
            // The item holding the caret shows its button like a hovered one.
            const current = findTaskItem(state.doc, state.selection);
            if (!current || linkedTaskId(current.node) !== undefined) return decorations;
            return decorations.add(state.doc, [Decoration.node(current.pos, current.pos + current.node.nodeSize, { class: 'has-caret' })]);
          },
        },
      }),
    ];
  },
});

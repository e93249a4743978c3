// A typed character goes into the document as an editor transaction, never
// through the browser's own editing.
//
// Left to itself, the browser inserts a typed character into the page and the
// editor reads the change back. Both sides of that cost grow with the note:
// the browser's typing command works on the whole editable area (its layout,
// selection and spelling bookkeeping), and the editor compares the text node
// it changed, which in a long paragraph is the whole paragraph. Inserting the
// character ourselves and letting the view draw the one changed text node
// costs the same in a note of 5,000 blocks as in a note of ten. Compositions
// (dead keys, input methods) and keys with Ctrl or Meta never reach this
// step: the view leaves them to the browser as before.
//
// The view then finds the page already showing the new text with the caret
// after it, and leaves both alone. That matters: a caret set from script
// while a key is handled makes the browser measure the caret's offset from
// the start of the editable area, all of the note's text before it, at
// every keystroke. So the character goes into the page's text node here,
// in a way that carries the caret past it: the character before the caret is
// written again together with the typed one, in front of itself, and its old
// copy removed. Where that cannot be done exactly (the caret at the start of
// a text node, marks that would change, the page's caret elsewhere), the view
// draws and places the caret itself, as before.
//
// The shortcuts that react to typed text (the Markdown input rules) each read
// the text before the caret. Their own reading copies the whole text node the
// caret stands in, so in a long paragraph every rule would scan up to a
// megabyte at every keystroke. Here all rules first look at a bounded window
// before the caret; only when one of them matches there do the rules run as
// usual, and otherwise the text input handlers other than the rules run.
import { Extension, getExtensionField, getSchemaTypeByName, type Editor, type InputRule } from '@tiptap/core';
import { Mark } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type Transaction } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

/** How much text before the caret a rule can match: what the input rules themselves mean to read. */
const ruleWindow = 500;

/** The text an atom (a mention) stands for in the rules' reading. */
const leafText = '%leaf%';

type TextInput = (view: EditorView, from: number, to: number, text: string, insert: () => Transaction) => boolean;

/** Every input rule of the editor's extensions, in no particular order. */
function inputRulesOf(editor: Editor): InputRule[] {
  const enabled = editor.options.enableInputRules;
  const rules: InputRule[] = [];
  for (const extension of editor.extensionManager.extensions) {
    const on = Array.isArray(enabled)
      ? enabled.some((entry) => (typeof entry === 'string' ? entry : entry.name) === extension.name)
      : enabled !== false;
    if (!on) continue;
    const add = getExtensionField<(() => InputRule[]) | undefined>(extension, 'addInputRules', {
      name: extension.name,
      options: extension.options,
      storage: editor.extensionStorage[extension.name as keyof typeof editor.extensionStorage],
      editor,
      type: getSchemaTypeByName(extension.name, editor.schema),
    });
    rules.push(...(add?.() ?? []));
  }
  return rules;
}

function ruleMatches(rule: InputRule, text: string): boolean {
  const find = rule.find;
  return typeof find === 'function' ? find(text) != null : find.test(text);
}

/** Runs the text input handlers, the input rules only when `rules` is set; true when one handled the text. */
function runTextInput(view: EditorView, rules: boolean, args: [number, number, string, () => Transaction]): boolean {
  if (rules) return view.someProp('handleTextInput', (handle) => handle(view, ...args)) ?? false;
  const own = view.props.handleTextInput as TextInput | undefined;
  if (own?.(view, ...args)) return true;
  for (const plugin of view.state.plugins) {
    if ((plugin.spec as { isInputRules?: boolean }).isInputRules) continue;
    const handle = plugin.props.handleTextInput as TextInput | undefined;
    if (handle?.call(plugin, view, ...args)) return true;
  }
  return false;
}

interface DomObserver {
  stopped(draw: () => void): void;
}

/**
 * Puts `text` into the page at the caret as the view will draw it, the caret
 * after it; gives the text node written, or nothing where it cannot.
 */
function drawTyped(view: EditorView, text: string): Text | undefined {
  const { state } = view;
  const { $from, empty } = state.selection;
  const before = $from.nodeBefore;
  if (!empty || state.storedMarks || !before?.isText || !Mark.sameSet($from.marks(), before.marks)) return undefined;
  const { node, offset } = view.domAtPos($from.pos, -1);
  const selection = (view.root as Document).getSelection();
  if (!(node instanceof Text) || offset === 0 || !selection?.isCollapsed) return undefined;
  if (selection.anchorNode !== node || selection.anchorOffset !== offset || node.data[offset - 1] !== before.text?.at(-1)) return undefined;
  const observer = domObserverOf(view);
  if (!observer) return undefined;
  // Not a change for the view to read back: the transaction below brings the document to match.
  observer.stopped(() => {
    node.insertData(offset - 1, node.data[offset - 1] + text);
    node.deleteData(offset + text.length, 1);
  });
  return node;
}

function domObserverOf(view: EditorView): DomObserver | undefined {
  const observer = (view as unknown as { domObserver?: Partial<DomObserver> }).domObserver;
  return typeof observer?.stopped === 'function' ? (observer as DomObserver) : undefined;
}

interface TextDesc {
  nodeDOM?: Node;
  node?: { text?: string };
}

/** The text the view means `node` to show: that of the text view it belongs to (which may wrap it in decorations). */
function heldTextOf(node: Text): string | undefined {
  for (let dom: Node | null = node; dom; dom = dom.parentNode) {
    const desc = (dom as { pmViewDesc?: TextDesc }).pmViewDesc;
    if (!desc) continue;
    return desc.nodeDOM === node ? desc.node?.text : undefined;
  }
  return undefined;
}

/**
 * The view takes the text written by `drawTyped` as its own only when it
 * draws the changed text node in place. A decoration that begins or ends at
 * the caret (the "@" and "/" menus mark their trigger and query) makes it
 * draw the typed text anew beside a piece of the old node, which still holds
 * the written copy: the node is set back to the text the view means it to show.
 */
function keepDrawnAsHeld(view: EditorView, node: Text): void {
  const held = heldTextOf(node);
  if (held === undefined || held === node.data) return;
  domObserverOf(view)?.stopped(() => {
    node.data = held;
  });
}

export const typedText = Extension.create({
  name: 'typedText',

  addProseMirrorPlugins() {
    const editor = this.editor;
    let rules: InputRule[] | undefined;
    return [
      new Plugin({
        key: new PluginKey('typedText'),
        props: {
          handleKeyPress(view, event) {
            const selection = view.state.selection;
            if (view.composing || !(selection instanceof TextSelection) || !selection.$from.sameParent(selection.$to)) return false;
            if (!selection.$from.parent.isTextblock || selection.$from.parent.type.spec.code) return false;
            const text = String.fromCodePoint(event.charCode);
            if (/[\r\n]/.test(text)) return false;
            const { from, to, $from } = selection;
            const insert = () => view.state.tr.insertText(text, from, to).scrollIntoView();
            const start = Math.max(0, $from.parentOffset - ruleWindow);
            const before = $from.parent.textBetween(start, $from.parentOffset, undefined, leafText) + text;
            rules ??= inputRulesOf(editor);
            const mayMatch = rules.some((rule) => ruleMatches(rule, before));
            if (runTextInput(view, mayMatch, [from, to, text, insert])) return true;
            const transaction = insert();
            const written = drawTyped(view, text);
            view.dispatch(transaction);
            if (written) keepDrawnAsHeld(view, written);
            return true;
          },
        },
      }),
    ];
  },
});

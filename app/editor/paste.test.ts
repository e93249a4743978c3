// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { sanitizePastedHtml } from './paste';
import { createTestEditor } from './testing/editor';
import { el, noteDoc, p, text } from './testing/note-doc';

afterEach(() => {
  document.body.replaceChildren();
});

describe('sanitizePastedHtml', () => {
  const cases: [string, string, string][] = [
    ['script link loses its target', '<a href="javascript:alert(1)">t</a>', '<a>t</a>'],
    ['web link kept', '<a href="https://a.example/x" title="x">t</a>', '<a href="https://a.example/x" title="x">t</a>'],
    ['link to another host loses its target', '<a href="//evil.example">t</a>', '<a>t</a>'],
    ['data image loses its source', '<img src="data:image/png;base64,AAAA" alt="a">', '<img alt="a">'],
    ['handlers and styles go', '<p onclick="x()" ONMOUSEOVER="y()" style="color:red" class="c">a</p>', '<p class="c">a</p>'],
    [
      'form goes with its fields and text',
      '<p>a</p><form action="https://a.example"><input name="n">secret<button>b</button></form>',
      '<p>a</p>',
    ],
    ['svg goes whole', '<p>a<svg><a href="https://a.example"><text>t</text></a></svg></p>', '<p>a</p>'],
    [
      'scripts, styles and frames go',
      '<script>x()</script><style>p{}</style><iframe src="https://a.example"></iframe><p>a</p>',
      '<p>a</p>',
    ],
    ['head dropped', '<html><head><title>t</title><meta charset="utf-8"></head><body><p>a</p></body></html>', '<p>a</p>'],
    ['form target refused', '<button formaction="javascript:x()">b</button>', '<button>b</button>'],
  ];
  it.each(cases)('%s', (_name, html, cleaned) => {
    expect(sanitizePastedHtml(html)).toBe(cleaned);
  });
});

describe('pasting into a note', () => {
  const pasteEvent = () => new Event('paste') as ClipboardEvent;
  const taskIds = (editor: ReturnType<typeof createTestEditor>['editor']) => {
    const ids: unknown[] = [];
    editor.state.doc.descendants((node) => {
      if (node.type.name === 'taskItem') ids.push(node.attrs.taskId);
    });
    return ids;
  };

  it('never links pasted items to tasks, and makes no link from a refused target', () => {
    const { editor } = createTestEditor();
    editor.commands.focus();
    editor.view.pasteHTML(
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="true" data-task-id="existing-task"><p>a</p></li></ul>' +
        '<p><a href="javascript:alert(1)">x</a> <span data-mention data-entity-type="task" data-entity-id="t1" data-label="T">@T</span></p>',
      pasteEvent(),
    );
    expect(taskIds(editor)).toEqual([null]);
    const json = JSON.stringify(editor.getJSON());
    expect(json).not.toContain('javascript');
    expect(json).toContain('"entityId":"t1"');
  });

  it('keeps task ids of what this editor copied itself, not of what another editor copied', () => {
    const doc = noteDoc(el('taskList', el('taskItem', { checked: false, taskId: 'task-1' }, p(text('a')))), p());
    const { editor } = createTestEditor({ doc });
    const other = createTestEditor({ doc: noteDoc(p()) }).editor;
    editor.commands.selectAll();
    const { dom } = editor.view.serializeForClipboard(editor.state.selection.content());
    other.commands.focus();
    other.view.pasteHTML(dom.innerHTML, pasteEvent());
    expect(taskIds(other)).toEqual([null]);
    editor.commands.focus('end');
    editor.view.pasteHTML(dom.innerHTML, pasteEvent());
    expect(taskIds(editor)).toEqual(['task-1', 'task-1']);
  });
});

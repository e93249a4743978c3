import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { keepTextWellFormed } from './well-formed-text';

/** What the document shows here, and what a device that receives its updates shows. */
function localAndRemote(edit: (doc: Y.Doc) => void, read: (doc: Y.Doc) => unknown) {
  const doc = new Y.Doc();
  keepTextWellFormed(doc);
  const remote = new Y.Doc();
  doc.on('update', (update: Uint8Array) => Y.applyUpdate(remote, update));
  edit(doc);
  return { local: JSON.stringify(read(doc)), remote: JSON.stringify(read(remote)) };
}

const text = (doc: Y.Doc) => doc.getText('t').toDelta();
const xml = (doc: Y.Doc) => doc.getXmlFragment('f').toString();

describe('well-formed note text', () => {
  it.each([
    ['a lone high surrogate typed alone', (d: Y.Doc) => d.getText('t').insert(0, '\ud83d'), text, '"\ufffd"'],
    ['a lone low surrogate inside a run', (d: Y.Doc) => d.getText('t').insert(0, 'a\ude00b'), text, '"a\ufffdb"'],
    ['a whole pair, kept', (d: Y.Doc) => d.getText('t').insert(0, 'a\ud83d\ude00'), text, '"a\ud83d\ude00"'],
    ['a mark attribute', (d: Y.Doc) => d.getText('t').insert(0, 'x', { link: { href: 'h\ud800' } }), text, '{"href":"h\ufffd"}'],
    [
      'an element attribute',
      (d: Y.Doc) => {
        const p = new Y.XmlElement('p');
        d.getXmlFragment('f').insert(0, [p]);
        p.setAttribute('label', '\udbff!');
      },
      xml,
      '\ufffd!',
    ],
    [
      'a pair written as two edits',
      (d: Y.Doc) => {
        d.getText('t').insert(0, '\ud83d');
        d.getText('t').insert(1, '\ude00');
      },
      text,
      '"\ufffd\ufffd"',
    ],
  ])('holds the same text as the devices it reaches after %s', (_name, edit, read, expected) => {
    const { local, remote } = localAndRemote(edit, read);
    expect(local).toBe(remote);
    expect(local).toContain(expected);
  });

  it('moves no position: the replacement is one code unit, like the half it replaces', () => {
    const doc = new Y.Doc();
    keepTextWellFormed(doc);
    const t = doc.getText('t');
    t.insert(0, 'ab\ud83dcd');
    t.insert(5, '!');
    t.delete(2, 1);
    expect(t.toString()).toBe('abcd!');
  });
});

// Many rows written at once in the browser (an import, a catch-up's own
// writes): 500 tasks through the page's sync engine, against the same 500
// rows inserted directly in the database worker in one transaction of plain
// INSERTs, in the same page, alternating. Also counts the messages the page
// posts to its database worker per task written.
import type { Page } from 'playwright-core';
import { scaleNow } from './fixture';
import { median } from './browser-steps.mts';

const rowsPerWrite = 500;
// Single writes swing with whatever else the machine does: nine of each keep one from moving a median.
const rounds = 9;

interface WriteMany {
  engineMs: number;
  directMs: number;
  messagesPerRow: number;
}

/** One write of `rowsPerWrite` tasks: milliseconds until it settles, and the worker messages it posted. */
function writeTasks(page: Page, how: 'engine' | 'direct', prefix: string): Promise<{ ms: number; messages: number }> {
  return page.evaluate(
    async ({ how, prefix, count, now }) => {
      interface Handle {
        exec(sql: string, params: unknown[]): Promise<void>;
      }
      const scope = globalThis as unknown as {
        __quilloryTestSync: { write(w: unknown[]): Promise<unknown>; settled(): Promise<void> };
        __quilloryTestDatabase: { transaction(body: (tx: Handle) => Promise<unknown>): Promise<unknown>; whenIdle(): Promise<void> };
      };
      const rows = Array.from({ length: count }, (_, n) => ({
        id: `${prefix}-${n}`,
        created_at: now,
        updated_at: now,
        title: `Imported ${n}`,
      }));
      const post = Worker.prototype.postMessage;
      let messages = 0;
      Worker.prototype.postMessage = function (this: Worker, ...args: Parameters<Worker['postMessage']>) {
        messages += 1;
        return post.apply(this, args as [unknown, StructuredSerializeOptions]);
      } as Worker['postMessage'];
      try {
        const started = performance.now();
        if (how === 'engine') {
          await scope.__quilloryTestSync.write(rows.map((row) => ({ table: 'tasks', row })));
        } else {
          await scope.__quilloryTestDatabase.transaction((tx) =>
            Promise.all(
              rows.map((row) =>
                tx.exec('INSERT INTO tasks (id, created_at, updated_at, title) VALUES (?, ?, ?, ?)', [
                  row.id,
                  row.created_at,
                  row.updated_at,
                  row.title,
                ]),
              ),
            ),
          );
        }
        return { ms: performance.now() - started, messages };
      } finally {
        Worker.prototype.postMessage = post;
        // Idle again before the next write: the push and the lists' loads are done.
        await scope.__quilloryTestSync.settled();
        await scope.__quilloryTestDatabase.whenIdle();
      }
    },
    { how, prefix, count: rowsPerWrite, now: scaleNow },
  );
}

export async function writeManyTasks(page: Page, name: string): Promise<WriteMany> {
  const engine: number[] = [];
  const direct: number[] = [];
  const messages: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const written = await writeTasks(page, 'engine', `many-engine-${name}-${i}`);
    engine.push(written.ms);
    messages.push(written.messages);
    direct.push((await writeTasks(page, 'direct', `many-direct-${name}-${i}`)).ms);
  }
  console.log(`scale ${name} write many: ${JSON.stringify({ engine, direct, messages })}`);
  return { engineMs: median(engine), directMs: median(direct), messagesPerRow: median(messages) / rowsPerWrite };
}

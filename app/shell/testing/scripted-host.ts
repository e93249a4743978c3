// A desktop bridge for shell tests: each command answers through a handler
// the test gives (a value, or a function of the arguments that may throw),
// every call is recorded, and events can be delivered to the page.
import type { QuilloryHost } from '../../platform/host';

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface ScriptedHost extends QuilloryHost {
  calls: { command: string; args: Record<string, unknown> }[];
  answers: Map<string, Answer>;
  deliver(event: string, payload: unknown): void;
  commands(): string[];
}

export function installScriptedHost(label: string, answers: Record<string, Answer> = {}): ScriptedHost {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const host: ScriptedHost = {
    label,
    calls: [],
    answers: new Map(Object.entries(answers)),
    async invoke(command, args = {}) {
      host.calls.push({ command, args });
      await Promise.resolve();
      if (!host.answers.has(command)) throw new Error(`unknown command ${command}`);
      const answer = host.answers.get(command);
      return typeof answer === 'function' ? (answer as (a: Record<string, unknown>) => unknown)(args) : answer;
    },
    async listen(event, handler) {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => set.delete(handler);
    },
    async emit(event, payload) {
      host.deliver(event, payload);
    },
    deliver(event, payload) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler(payload);
    },
    commands: () => host.calls.map((call) => call.command),
  };
  globalThis.__QUILLORY_HOST__ = host;
  return host;
}

export function removeHost(): void {
  globalThis.__QUILLORY_HOST__ = undefined;
}

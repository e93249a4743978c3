// Named steps served to a shell script that keeps the program's lifecycle
// (tests/host/lib.sh: host_steps, host_step), for scripts that script a
// window's page many times over, such as a benchmark between its runs: the
// module is loaded once instead of once for every call.
//
// One request a line on standard input: the step's name, then its words
// separated by single spaces. One answer a line on standard output, in
// order: "ok <text>" with the step's answer, or "fail <message>". The steps
// run one at a time and print nothing of their own; the module ends when
// its input closes.
import { createInterface } from 'node:readline';

/** A step takes the request's words and answers one line of text (nothing: an empty answer). */
export type Step = (...words: string[]) => Promise<string | number | void>;

const oneLine = (text: string) => text.replace(/\s*\n\s*/g, ' ');

export async function serveSteps(steps: Record<string, Step>): Promise<void> {
  for await (const line of createInterface({ input: process.stdin })) {
    const [name = '', ...words] = line.split(' ');
    let answer: string;
    try {
      const step = Object.hasOwn(steps, name) ? steps[name] : undefined;
      if (!step) throw new Error(`no step named ${JSON.stringify(name)} (there are: ${Object.keys(steps).join(', ')})`);
      answer = `ok ${oneLine(String((await step(...words)) ?? ''))}`;
    } catch (failure) {
      answer = `fail ${oneLine(failure instanceof Error ? failure.message : String(failure))}`;
    }
    process.stdout.write(`${answer}\n`);
  }
}

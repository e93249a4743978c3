// A small WebDriver client for the desktop program, over WebKit's own driver
// (Debian's webkit2gtk-driver). The driver starts build/quillory itself; the
// program accepts the session only with the test-only switch
// QUILLORY_AUTOMATION=1 in its environment (inherited from the driver).
//
//   import { startDriver } from './webdriver.mjs';
//   const driver = await startDriver({ binary: 'build/quillory', env: { QUILLORY_DATA_DIR: dir } });
//   const session = await driver.newSession();
//   await session.title();                                   // "Quillory"
//   await session.executeAsync('window.__QUILLORY_HOST__.invoke("db_query", {sql: "SELECT 1", params: []}).then(arguments[0])');
//   for (const h of await session.windowHandles()) {          // main, quick-add, note windows, in no fixed order
//     await session.switchTo(h); await session.execute('return window.__QUILLORY_HOST__.label'); }
//   await session.click(await session.find('button'));
//   await session.close(); await driver.stop();
import { spawn, execFileSync } from 'node:child_process';
import net from 'node:net';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function startDriver({ binary, env = {} }) {
  const port = await freePort();
  const child = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, QUILLORY_AUTOMATION: '1', ...env },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      await fetch(`${base}/status`);
      break;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  async function call(method, path, body) {
    const response = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (answer.value && answer.value.error) throw new Error(`${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  }
  return {
    async newSession() {
      const value = await call('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } } },
      });
      const id = `/session/${value.sessionId}`;
      return {
        id: value.sessionId,
        url: () => call('GET', `${id}/url`),
        title: () => call('GET', `${id}/title`),
        windowHandles: () => call('GET', `${id}/window/handles`),
        switchTo: (handle) => call('POST', `${id}/window`, { handle }),
        execute: (script, args = []) => call('POST', `${id}/execute/sync`, { script, args }),
        executeAsync: (script, args = []) => call('POST', `${id}/execute/async`, { script, args }),
        find: async (css) => (await call('POST', `${id}/element`, { using: 'css selector', value: css }))[ELEMENT],
        click: (element) => call('POST', `${id}/element/${element}/click`, {}),
        text: (element) => call('GET', `${id}/element/${element}/text`),
        sendKeys: (element, text) => call('POST', `${id}/element/${element}/value`, { text }),
        close: () => call('DELETE', id).catch(() => {}),
      };
    },
    // Ends the driver and the program it started.
    async stop() {
      try {
        const children = execFileSync('pgrep', ['-P', String(child.pid)])
          .toString()
          .split('\n')
          .filter(Boolean);
        for (const pid of children) process.kill(Number(pid), 'SIGTERM');
      } catch {
        /* no program left */
      }
      child.kill('SIGTERM');
    },
  };
}

// The screens start-up shows instead of the interface: the failure screen
// (the database could not be opened, or the interface could not start) and,
// in a browser, the notice that another tab holds the database.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { errorText } from '../platform/errors';
import { isDesktopShell } from '../platform/shell';

export const databaseFailureTitle = 'Could not open the local database';
export const startFailureTitle = 'Quillory could not start';

export function restartAdvice(): string {
  return isDesktopShell() ? 'Restart the app.' : 'Close other tabs that have this app open and reload.';
}

export function FailureScreen(props: { failure: unknown; title?: string }): ReactNode {
  return (
    <div role="alert" className="startup-failure" style={{ padding: 24 }}>
      <h1>{props.title ?? databaseFailureTitle}</h1>
      <p>{errorText(props.failure)}</p>
      <p>{restartAdvice()}</p>
    </div>
  );
}

/**
 * The last resort when React itself cannot render: the same texts, written
 * straight into the page, so a failed start never leaves an empty window.
 */
export function writeFailureWithoutReact(container: HTMLElement, failure: unknown, title = databaseFailureTitle): void {
  const region = document.createElement('div');
  region.setAttribute('role', 'alert');
  region.className = 'startup-failure';
  region.style.padding = '24px';
  const heading = document.createElement('h1');
  heading.textContent = title;
  const message = document.createElement('p');
  message.textContent = errorText(failure);
  const advice = document.createElement('p');
  advice.textContent = restartAdvice();
  region.append(heading, message, advice);
  container.replaceChildren(region);
}

export function DatabaseInUseScreen(): ReactNode {
  return (
    <div className="database-in-use" role="alert">
      <h1 className="database-in-use-title">Quillory is open in another tab</h1>
      <p className="database-in-use-text">
        Your notes live in this browser, and only one tab can use them at a time. Close the other tab, then try again.
      </p>
      <button type="button" className="ui-button ui-button-primary" onClick={() => window.location.reload()}>
        Try again
      </button>
    </div>
  );
}

/** Shows the failure screen when the interface throws while rendering. */
export class StartupBoundary extends Component<{ children?: ReactNode }, { failure: unknown; failed: boolean }> {
  override state = { failure: undefined as unknown, failed: false };

  static getDerivedStateFromError(failure: unknown): { failure: unknown; failed: boolean } {
    return { failure, failed: true };
  }

  override componentDidCatch(failure: unknown, info: ErrorInfo): void {
    console.error(failure, info.componentStack);
  }

  override render(): ReactNode {
    return this.state.failed ? <FailureScreen failure={this.state.failure} title={startFailureTitle} /> : this.props.children;
  }
}

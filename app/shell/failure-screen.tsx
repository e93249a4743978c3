// The screens start-up shows instead of the interface: the failure screen
// (the database could not be opened, or the interface could not start) and,
// in a browser, the notice that another tab holds the database.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { errorText } from '../platform/errors';
import { databaseFailureTitle, restartAdvice, startFailureTitle } from './failure-text';

export { startFailureTitle };
export { writeFailureWithoutReact } from './failure-text';

export function FailureScreen(props: { failure: unknown; title?: string }): ReactNode {
  return (
    <div role="alert" className="startup-failure" style={{ padding: 24 }}>
      <h1>{props.title ?? databaseFailureTitle}</h1>
      <p>{errorText(props.failure)}</p>
      <p>{restartAdvice()}</p>
    </div>
  );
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

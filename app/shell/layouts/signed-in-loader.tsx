// The signed-in layouts' code, loaded apart from the first script, and the
// element that draws one of them.
//
// A lazy component suspends on its first draw even when its code has already
// arrived (its promise settles only after the draw), and content that takes
// the place of a fallback already shown is revealed only after a pause of
// React's own (about 300 ms): the first screen of a signed-in window stayed
// blank that long although every piece of it was there. Start-up asks for
// this code while the database opens, so by the time the layout draws it is
// usually here, and the layout is then drawn at once. The choice is made
// once per mount: a later draw never swaps the component, which would mount
// the layout, and the window's sync engine inside it, anew.
import { lazy, Suspense, useState, type ComponentType, type ReactNode } from 'react';

type SignedInModule = typeof import('./signed-in');
type LayoutName = 'SignedInApp' | 'SignedInWindow';

let signedInModule: Promise<SignedInModule> | undefined;
let signedInLoaded: SignedInModule | undefined;

/** The signed-in layouts' code, fetched once (again after a failed fetch). */
export function loadSignedIn(): Promise<SignedInModule> {
  signedInModule ??= import('./signed-in').then(
    (module) => {
      signedInLoaded = module;
      return module;
    },
    (failure: unknown) => {
      signedInModule = undefined;
      throw failure;
    },
  );
  return signedInModule;
}

const lazyLayouts: Record<LayoutName, ComponentType<{ userId: string }>> = {
  SignedInApp: lazy(() => loadSignedIn().then((module) => ({ default: module.SignedInApp }))),
  SignedInWindow: lazy(() => loadSignedIn().then((module) => ({ default: module.SignedInWindow }))),
};

export function SignedInLayout(props: { name: LayoutName; userId: string; fallback: ReactNode }): ReactNode {
  const [Layout] = useState(() => signedInLoaded?.[props.name] ?? lazyLayouts[props.name]);
  return (
    <Suspense fallback={props.fallback}>
      <Layout userId={props.userId} />
    </Suspense>
  );
}

// The first-run redirect of the main layout: a user with no area is sent to
// the onboarding page once, but only after the sync engine has caught up at
// least once, so areas made on other devices arrive before the decision. The
// live list of areas may still show a load from before the catch-up's writes,
// so an empty list is confirmed by a fresh read before the user is sent away.
import { useEffect } from 'react';
import { useRouterState } from '@tanstack/react-router';
import { loadAreas, useAreas } from '../areas/areas';
import { useDatabase } from '../../data/live-query';
import { navigate } from '../../platform/navigation';
import { useCaughtUpOnce } from '../../sync/sync-status';

export const onboardedKey = 'quillory.onboarded';

export function markOnboarded(): void {
  localStorage.setItem(onboardedKey, '1');
}

function isOnboarded(): boolean {
  return localStorage.getItem(onboardedKey) !== null;
}

export function useOnboardingRedirect(): void {
  const db = useDatabase();
  const areas = useAreas();
  const caughtUp = useCaughtUpOnce();
  const path = useRouterState({ select: (state) => state.location.pathname });
  useEffect(() => {
    if (areas === undefined) return;
    if (areas.length > 0) {
      markOnboarded();
      return;
    }
    if (!caughtUp) return;
    if (isOnboarded() || path === '/onboarding') return;
    let current = true;
    void loadAreas(db).then(
      (fresh) => {
        if (!current || isOnboarded()) return;
        if (fresh.length > 0) markOnboarded();
        else navigate('/onboarding');
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [db, areas, caughtUp, path]);
}

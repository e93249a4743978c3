// The first-run redirect of the main layout: a user with no area is sent to
// the onboarding page once, but only after the sync engine has caught up at
// least once, so areas made on other devices arrive before the decision.
import { useEffect } from 'react';
import { useRouterState } from '@tanstack/react-router';
import { useAreas } from '../areas/areas';
import { navigate } from '../../platform/navigation';
import { useCaughtUpOnce } from '../../sync/sync-status';

export const onboardedKey = 'quillory.onboarded';

export function markOnboarded(): void {
  localStorage.setItem(onboardedKey, '1');
}

export function isOnboarded(): boolean {
  return localStorage.getItem(onboardedKey) !== null;
}

export function useOnboardingRedirect(): void {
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
    if (!isOnboarded() && path !== '/onboarding') navigate('/onboarding');
  }, [areas, caughtUp, path]);
}

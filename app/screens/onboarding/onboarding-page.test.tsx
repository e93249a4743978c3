// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { onboardedKey } from './onboarding';
import { plannerForEachTest } from '../testing/planner';
import { OnboardingPage } from './onboarding-page';

const planner = plannerForEachTest();

beforeEach(() => {
  localStorage.clear();
  history.replaceState(null, '', '/onboarding');
});

describe('OnboardingPage', () => {
  it('creates the named area in the chosen colour, and only then marks the user onboarded and opens Today', async () => {
    const main = await planner().openWindow('main');
    main.render(<OnboardingPage />);
    const create = screen.getByRole('button', { name: 'Create area' });
    fireEvent.click(create);
    expect(localStorage.getItem(onboardedKey)).toBeNull();
    fireEvent.change(screen.getByLabelText('Area name'), { target: { value: '  Home  ' } });
    fireEvent.click(screen.getByRole('radio', { name: 'green' }));
    fireEvent.click(create);
    await waitFor(() => expect(location.pathname).toBe('/today'));
    expect(localStorage.getItem(onboardedKey)).toBe('1');
    expect((await planner().areas()).map((area) => [area.name, area.color])).toEqual([['Home', 'green']]);
  });

  it('skips without creating anything', async () => {
    const main = await planner().openWindow('main');
    main.render(<OnboardingPage />);
    fireEvent.click(screen.getByRole('button', { name: 'Skip for now' }));
    expect(location.pathname).toBe('/today');
    expect(localStorage.getItem(onboardedKey)).toBe('1');
    expect(await planner().areas()).toEqual([]);
  });
});

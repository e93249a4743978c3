// The first-run page: create a first area, or skip.
import type { ReactNode } from 'react';
import { Button } from '../../ui/button';
import { reportBackgroundError } from '../../data/adapter';
import { createArea } from '../areas/areas';
import { NewAreaForm } from '../areas/new-area-form';
import { navigate } from '../../platform/navigation';
import { markOnboarded } from './onboarding';
import { useSave } from '../../sync/save';

function finish(): void {
  markOnboarded();
  navigate('/today');
}

export function OnboardingPage(): ReactNode {
  const save = useSave();
  return (
    <div className="onboarding">
      <h1 className="onboarding-title">Create your first area</h1>
      <p className="onboarding-text">Areas group events, tasks and notes. You can skip this.</p>
      <NewAreaForm
        submitLabel="Create area"
        onSubmit={(name, color) => {
          createArea(name, color, save).then(finish, reportBackgroundError);
        }}
      />
      <Button variant="quiet" onClick={finish}>
        Skip for now
      </Button>
    </div>
  );
}

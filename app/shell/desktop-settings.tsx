// The settings tab "desktop": launch at login, the global quick-add shortcut,
// and the update check.
import { useEffect, useState, type ReactNode } from 'react';
import { Button } from '../ui/button';
import { Checkbox } from '../ui/checkbox';
import { showToast } from '../ui/toast';
import { reportBackgroundError } from '../data/adapter';
import { isLaunchAtLoginEnabled, setLaunchAtLogin } from '../platform/desktop';
import { isMacDesktop } from '../platform/shell';
import { checkForUpdate, type UpdateResult } from './updates';

export const updateResultTexts: Readonly<Record<UpdateResult['kind'], string>> = {
  'up-to-date': 'You are on the latest version.',
  installed: 'Update installed. It applies the next time Quillory starts.',
  failed: 'Could not check for updates.',
};

export const launchAtLoginFailedText = 'Could not change launch at login.';

export function DesktopSettings(): ReactNode {
  const [launchAtLogin, setLaunch] = useState<boolean | undefined>(undefined);
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<string | undefined>(undefined);

  useEffect(() => {
    let live = true;
    isLaunchAtLoginEnabled().then(
      (enabled) => live && setLaunch(enabled),
      () => live && setLaunch(false),
    );
    return () => {
      live = false;
    };
  }, []);

  const check = async (): Promise<void> => {
    setChecking(true);
    const outcome = await checkForUpdate();
    setChecking(false);
    setResult(updateResultTexts[outcome.kind]);
  };

  return (
    <>
      <div className="settings-row">
        <span>Launch at login</span>
        <Checkbox
          label="Launch at login"
          checked={launchAtLogin === true}
          onChange={(next) => {
            setLaunch(next);
            // A switch the host could not make must not look made: say so and show what holds.
            setLaunchAtLogin(next).catch((failure: unknown) => {
              reportBackgroundError(failure);
              showToast({ message: launchAtLoginFailedText });
              isLaunchAtLoginEnabled().then(setLaunch, () => setLaunch(false));
            });
          }}
        />
      </div>
      <div className="settings-row">
        <span>Quick add anywhere</span>
        <span className="settings-note">{isMacDesktop() ? '⌘⇧Space' : 'Ctrl+Shift+Space'}</span>
      </div>
      <div className="settings-row">
        <span>{result ?? 'Updates'}</span>
        <Button disabled={checking} onClick={() => void check()}>
          Check for updates
        </Button>
      </div>
    </>
  );
}

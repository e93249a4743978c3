// Placeholder until the settings page is built; the account, devices and
// desktop tabs already show their content. A tab that is not offered is
// replaced by the appearance tab.
import { useEffect, type ReactNode } from 'react';
import { AccountSettings, DevicesSettings } from '../../account/account-settings';
import { DesktopSettings } from '../../shell/desktop-settings';
import { PageHeader } from '../../shell/layouts/page-header';
import { navigate } from '../../shell/navigation';
import { isDesktopShell } from '../../shell/shell';

export const settingsTabNames = ['appearance', 'account', 'export', 'devices', 'desktop'] as const;

export function offeredSettingsTabs(): string[] {
  return settingsTabNames.filter((tab) => tab !== 'desktop' || isDesktopShell());
}

export function SettingsPage(props: { tab: string }): ReactNode {
  const offered = offeredSettingsTabs().includes(props.tab);
  useEffect(() => {
    if (!offered) navigate('/settings/appearance', { replace: true });
  }, [offered]);
  if (!offered) return null;
  return (
    <div className="page">
      <PageHeader title="Settings" />
      <div className="page-scroll">
        <div className="page-column">
          {props.tab === 'account' && <AccountSettings />}
          {props.tab === 'devices' && <DevicesSettings />}
          {props.tab === 'desktop' && <DesktopSettings />}
        </div>
      </div>
    </div>
  );
}

// The settings, one tab per address: appearance, account, export, devices and,
// in the desktop program only, desktop. A tab that is not offered here is
// replaced by the appearance tab.

import { useEffect, type ReactNode } from 'react';
import { AccountSettings, DevicesSettings } from './account-settings';
import { PageHeader } from '../../ui/page-header';
import { navigate } from '../../platform/navigation';
import { isDesktopShell } from '../../platform/shell';
import { setTheme, themeChoices, useTheme, type Theme } from '../../ui/theme';
import { SegmentedControl } from '../../ui/segmented-control';
import { ExportSettings } from './export-settings';

const settingsTabs = [
  { value: 'appearance', label: 'Appearance' },
  { value: 'account', label: 'Account' },
  { value: 'export', label: 'Export' },
  { value: 'devices', label: 'Devices' },
  { value: 'desktop', label: 'Desktop' },
] as const;

type SettingsTab = (typeof settingsTabs)[number]['value'];

const themeLabels: Record<Theme, string> = { system: 'System', light: 'Light', dark: 'Dark' };
const themeOptions = themeChoices.map((value) => ({ value, label: themeLabels[value] }));

function offeredSettingsTabs(): { value: SettingsTab; label: string }[] {
  return settingsTabs.filter((tab) => tab.value !== 'desktop' || isDesktopShell());
}

function AppearanceSettings(): ReactNode {
  const theme = useTheme();
  return (
    <div className="settings-row">
      <span>Theme</span>
      <SegmentedControl value={theme} options={themeOptions} label="Theme" onChange={setTheme} />
    </div>
  );
}

function TabContent(props: { tab: SettingsTab; desktop: ReactNode }): ReactNode {
  switch (props.tab) {
    case 'appearance':
      return <AppearanceSettings />;
    case 'account':
      return <AccountSettings />;
    case 'export':
      return <ExportSettings />;
    case 'devices':
      return <DevicesSettings />;
    case 'desktop':
      return props.desktop;
  }
}

/** `desktop` is the content of the desktop tab, which the program's shell supplies. */
export function SettingsPage(props: { tab: string; desktop?: ReactNode }): ReactNode {
  const offered = offeredSettingsTabs();
  const tab = offered.find((candidate) => candidate.value === props.tab)?.value;
  useEffect(() => {
    if (tab === undefined) navigate('/settings/appearance', { replace: true });
  }, [tab]);
  if (tab === undefined) return null;
  return (
    <div className="page">
      <PageHeader
        title="Settings"
        actions={
          <SegmentedControl value={tab} options={offered} label="Settings section" onChange={(next) => navigate(`/settings/${next}`)} />
        }
      />
      <div className="page-scroll">
        <div className="page-column">
          <TabContent tab={tab} desktop={props.desktop} />
        </div>
      </div>
    </div>
  );
}

// The account side's pages, as entries of the interface's route table.
import type { ReactNode } from 'react';
import { useDatabase } from '../data/live-query';
import type { RouteEntry, RouteProps } from '../shell/root';
import { AccountSettings, DevicesSettings } from './account-settings';
import { AuthCallbackPage } from './sign-in-callback';

function CallbackRoute(_props: RouteProps): ReactNode {
  return <AuthCallbackPage search={window.location.search} db={useDatabase()} />;
}

function AccountSettingsRoute(): ReactNode {
  return (
    <main className="settings-page">
      <h1 className="page-title">Account</h1>
      <AccountSettings />
    </main>
  );
}

function DevicesSettingsRoute(): ReactNode {
  return (
    <main className="settings-page">
      <h1 className="page-title">Devices</h1>
      <DevicesSettings />
    </main>
  );
}

export const accountRoutes: RouteEntry[] = [
  { path: '/auth/callback', component: CallbackRoute },
  { path: '/settings/account', component: AccountSettingsRoute },
  { path: '/settings/devices', component: DevicesSettingsRoute },
];

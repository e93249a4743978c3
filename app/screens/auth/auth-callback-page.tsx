// The sign-in return page (/auth/callback), shown signed in or not and
// without the sidebar: hands the token to the desktop program, or checks it
// here.
import type { ReactNode } from 'react';
import { useDatabase } from '../../data/database-context';
import { AuthCallbackView, type CallbackSearch } from './sign-in-callback';

export function AuthCallbackPage(props: { search: CallbackSearch }): ReactNode {
  return <AuthCallbackView search={props.search} db={useDatabase()} />;
}

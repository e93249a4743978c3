// A dropdown menu opened by its trigger; choosing an item runs it and closes
// the menu.
import * as RadixMenu from '@radix-ui/react-dropdown-menu';
import type { ReactElement, ReactNode } from 'react';
import { classNames } from './class-names';

interface MenuItem {
  label: string;
  onSelect: () => void;
  isDanger?: boolean;
  shortcut?: string;
}

export function Menu(props: { trigger: ReactElement; items: readonly MenuItem[]; label: string }): ReactNode {
  return (
    <RadixMenu.Root>
      <RadixMenu.Trigger asChild aria-label={props.label}>
        {props.trigger}
      </RadixMenu.Trigger>
      <RadixMenu.Portal>
        <RadixMenu.Content className="ui-menu" align="start" sideOffset={4}>
          {props.items.map((item) => (
            <RadixMenu.Item
              key={item.label}
              className={classNames('ui-menu-item', item.isDanger === true && 'ui-menu-danger')}
              onSelect={item.onSelect}
            >
              <span>{item.label}</span>
              {item.shortcut !== undefined && <span className="ui-menu-shortcut">{item.shortcut}</span>}
            </RadixMenu.Item>
          ))}
        </RadixMenu.Content>
      </RadixMenu.Portal>
    </RadixMenu.Root>
  );
}

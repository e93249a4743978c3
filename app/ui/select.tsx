// A choice of one value from a short list: a combobox that shows the chosen
// entry and opens the list under it. The focus stays on the combobox while
// the list is open (the list's current entry is its active descendant), so
// the page around it stays as it is for assistive technology. Enter, Space
// and the arrows open the list; the arrows, Home and End move; typing the
// start of an entry goes to it (blanks included); Enter or Space chooses; Escape, Tab and
// leaving the field close the list without choosing.
import { Check, ChevronDown } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { classNames } from './class-names';
import { Icon } from './icon';

export interface SelectOption<T extends string> {
  value: T;
  label: string;
}

/** How long typed letters add up to one search, in ms. */
const typeaheadPause = 700;

export function Select<T extends string>(props: {
  value: T;
  options: readonly SelectOption<T>[];
  label: string;
  onChange: (value: T) => void;
  className?: string;
}): ReactNode {
  const { options } = props;
  const [isOpen, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const typed = useRef({ text: '', at: 0 });
  const ids = useId();
  const optionId = (index: number) => `${ids}-option-${index}`;
  const chosen = options.find((option) => option.value === props.value);

  useEffect(() => {
    if (isOpen) document.getElementById(optionId(active))?.scrollIntoView({ block: 'nearest' });
  });

  const open = () => {
    setActive(
      Math.max(
        0,
        options.findIndex((option) => option.value === props.value),
      ),
    );
    setOpen(true);
  };
  const choose = (index: number) => {
    setOpen(false);
    const option = options[index];
    if (option && option.value !== props.value) props.onChange(option.value);
  };
  const typeahead = (letter: string) => {
    const now = Date.now();
    const text = (now - typed.current.at > typeaheadPause ? '' : typed.current.text) + letter.toLowerCase();
    typed.current = { text, at: now };
    const from = text.length === 1 ? active + 1 : active;
    const order = [...options.slice(from), ...options.slice(0, from)];
    const found = order.find((option) => option.label.toLowerCase().startsWith(text));
    if (found) setActive(options.indexOf(found));
  };

  const onKeyDown = (event: KeyboardEvent) => {
    // A blank belongs to a search still being typed ("every w"); otherwise it chooses.
    const isSearching = Date.now() - typed.current.at <= typeaheadPause;
    const isLetter =
      event.key.length === 1 && (event.key !== ' ' || (isOpen && isSearching)) && !event.ctrlKey && !event.metaKey && !event.altKey;
    if (!isOpen) {
      if (!['Enter', ' ', 'ArrowDown', 'ArrowUp'].includes(event.key) && !isLetter) return;
      event.preventDefault();
      event.stopPropagation();
      open();
      if (isLetter) typeahead(event.key);
      return;
    }
    const last = options.length - 1;
    const moves: Record<string, () => void> = {
      ArrowDown: () => setActive(Math.min(last, active + 1)),
      ArrowUp: () => setActive(Math.max(0, active - 1)),
      Home: () => setActive(0),
      End: () => setActive(last),
      PageDown: () => setActive(Math.min(last, active + 10)),
      PageUp: () => setActive(Math.max(0, active - 10)),
      Enter: () => choose(active),
      ' ': () => choose(active),
      Escape: () => setOpen(false),
    };
    if (event.key === 'Tab') {
      setOpen(false);
      return;
    }
    const move = isLetter ? undefined : moves[event.key];
    if (!move && !isLetter) return;
    // The list's keys are its own: neither the page's shortcuts nor its Escape see them.
    event.preventDefault();
    event.stopPropagation();
    if (move) move();
    else typeahead(event.key);
  };

  return (
    <div className={classNames('ui-select-field', props.className)}>
      <div
        role="combobox"
        tabIndex={0}
        className="ui-select"
        aria-label={props.label}
        aria-haspopup="listbox"
        aria-expanded={isOpen}
        aria-controls={`${ids}-list`}
        {...(isOpen ? { 'aria-activedescendant': optionId(active) } : {})}
        onClick={() => (isOpen ? setOpen(false) : open())}
        onKeyDown={onKeyDown}
        onBlur={() => setOpen(false)}
      >
        <span className="ui-select-value">{chosen?.label ?? ''}</span>
        <Icon icon={ChevronDown} size={14} className="ui-select-icon" />
      </div>
      {isOpen && (
        <div role="listbox" id={`${ids}-list`} aria-label={props.label} className="ui-menu ui-select-list">
          {options.map((option, index) => (
            <div
              key={option.value}
              id={optionId(index)}
              role="option"
              aria-selected={option.value === props.value}
              className="ui-menu-item ui-select-item"
              {...(index === active ? { 'data-highlighted': '' } : {})}
              // The focus stays on the combobox.
              onMouseDown={(event) => event.preventDefault()}
              onMouseMove={() => setActive(index)}
              onClick={() => choose(index)}
            >
              {option.label}
              {option.value === props.value && <Icon icon={Check} size={14} className="ui-select-check" />}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

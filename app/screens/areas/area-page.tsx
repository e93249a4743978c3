// Placeholder until the area page is built: the area's name as its title.
import type { ReactNode } from 'react';
import { useAreas } from '../../shell/areas';
import { PageHeader } from '../../shell/layouts/page-header';

export function AreaPage(props: { areaId: string }): ReactNode {
  const area = useAreas()?.find((candidate) => candidate.id === props.areaId);
  return (
    <div className="page">
      <PageHeader title={area?.name ?? 'Area'} />
    </div>
  );
}

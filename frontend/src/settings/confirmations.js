// Questions this screen asks through the application's confirmation host.

export function askDelete(confirm, accept) {
  confirm.require({
    header: 'Confirmation',
    message: 'Are you sure you want to proceed?',
    icon: 'pi pi-exclamation-triangle',
    rejectLabel: 'Cancel',
    acceptLabel: 'Delete',
    rejectClass: 'p-button-secondary p-button-outlined',
    acceptClass: 'p-button-danger',
    rejectProps: { label: 'Cancel', severity: 'secondary', outlined: true },
    acceptProps: { label: 'Delete', severity: 'danger' },
    accept,
  });
}

export function askSave(confirm, accept) {
  confirm.require({
    header: 'Confirmation',
    message: 'Are you sure to save changes?',
    icon: 'pi pi-exclamation-triangle',
    rejectLabel: 'Cancel',
    acceptLabel: 'Save',
    rejectClass: 'p-button-secondary p-button-outlined',
    rejectProps: { label: 'Cancel', severity: 'secondary', outlined: true },
    acceptProps: { label: 'Save' },
    accept,
  });
}

/* A kernel-mode relay for the simulated Softing board under Windows (wine):
 * it serves the board driver's device files "\\.\PROFIBUS\Board<n>\Pb0\Service"
 * and hands every open, control request, write, cancel and close to the
 * simulation, which runs in a user-mode test program and takes them through
 * the control device "\\.\ZuvSoftingRelay". Loaded as a demand-start kernel
 * service by the simulation (softing_board_sim.cpp).
 *
 * The packets are those of the device files on POSIX (platform/posix/
 * device_file.cpp), each headed by {u32 board, u32 connection} towards the
 * simulation and by {u32 connection} from it; 'Z' tells it a handle closed.
 * The first answer of a control request or write must be known while its
 * request is dispatched, so the simulation sets the board's behaviour
 * beforehand (busy writes, pending writes, a pending control answer); pending
 * operations end with the simulation's 'C' and 'W' packets, reads with its
 * 'r' packets. */
#include <ntddk.h>

#include "standins/boards/softing_relay.h"

#define RELAY_BOARDS 4
#define RELAY_TAG 0x72537553UL /* "ZuSr" */
#define RELAY_MAX_PACKET 65536
#define RELAY_HEAD ZUV_RELAY_HEAD

#define STATUS_NO_PARALLEL ((NTSTATUS)0xE0000016L)
#define WIN32_NO_PARALLEL 0xE0000016UL
#define WIN32_PENDING 997UL

NTSYSAPI NTSTATUS NTAPI ZwCreateSymbolicLinkObject(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                                   PUNICODE_STRING);

typedef struct Message {
  LIST_ENTRY link;
  ULONG length;
  UCHAR bytes[1];
} Message;

typedef struct Conn {
  ULONG id;
  ULONG board;
  LIST_ENTRY reads;     /* pending read IRPs */
  LIST_ENTRY controls;  /* pending control IRPs */
  LIST_ENTRY writes;    /* pending write IRPs */
  LIST_ENTRY data;      /* read data no read has taken yet (Message) */
  BOOLEAN broken;
  BOOLEAN reads_seen;
} Conn;

typedef ZuvRelayServe Serve;

typedef struct Board {
  BOOLEAN served;
  HANDLE link; /* the board's path while it is served */
  PFILE_OBJECT server;
  Serve serve;
  LONG busyLeft;
} Board;

typedef struct DevExt {
  LONG board; /* -1: the control device */
} DevExt;

static KSPIN_LOCK g_Lock;
static Board g_Boards[RELAY_BOARDS];
static LIST_ENTRY g_Outbox; /* Message to the simulation */
static LIST_ENTRY g_Waiting; /* the simulation's ZUV_RELAY_NEXT IRPs */
static ULONG g_NextConn = 1;
/* Every open connection, for the answers that name one. */
#define RELAY_CONNS 64
static Conn* g_Conns[RELAY_CONNS];

static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* The status an IRP ends with for a Win32 error of the simulation. */
static NTSTATUS FromWin32(ULONG error) {
  if (error == 0) return STATUS_SUCCESS;
  if (error == WIN32_NO_PARALLEL) return STATUS_NO_PARALLEL;
  return STATUS_INVALID_PARAMETER;
}

static Conn* FindConn(ULONG id) {
  for (int i = 0; i < RELAY_CONNS; ++i)
    if (g_Conns[i] != NULL && g_Conns[i]->id == id) return g_Conns[i];
  return NULL;
}

/* Takes the oldest IRP of a list that is not being cancelled (lock held). */
static PIRP TakeIrp(PLIST_ENTRY list) {
  while (!IsListEmpty(list)) {
    PLIST_ENTRY e = RemoveHeadList(list);
    PIRP irp = CONTAINING_RECORD(e, IRP, Tail.Overlay.ListEntry);
    if (IoSetCancelRoutine(irp, NULL) != NULL) return irp;
    /* Its cancel routine runs and completes it. */
    InitializeListHead(&irp->Tail.Overlay.ListEntry);
  }
  return NULL;
}

static VOID Cancel(PDEVICE_OBJECT device, PIRP irp) {
  KIRQL irql;
  (void)device;
  IoReleaseCancelSpinLock(irp->CancelIrql);
  KeAcquireSpinLock(&g_Lock, &irql);
  RemoveEntryList(&irp->Tail.Overlay.ListEntry);
  InitializeListHead(&irp->Tail.Overlay.ListEntry);
  KeReleaseSpinLock(&g_Lock, irql);
  Complete(irp, STATUS_CANCELLED, 0);
}

/* Queues an IRP as pending (lock held); one cancelled already goes to done
 * as cancelled. */
static NTSTATUS PendIrp(PLIST_ENTRY list, PIRP irp, PLIST_ENTRY done) {
  IoMarkIrpPending(irp);
  InsertTailList(list, &irp->Tail.Overlay.ListEntry);
  IoSetCancelRoutine(irp, Cancel);
  if (irp->Cancel && IoSetCancelRoutine(irp, NULL) != NULL) {
    RemoveEntryList(&irp->Tail.Overlay.ListEntry);
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    InsertTailList(done, &irp->Tail.Overlay.ListEntry);
  }
  return STATUS_PENDING;
}

/* Hands the waiting simulation the oldest messages (lock held); the IRPs to
 * complete go to done. */
static void Hand(PLIST_ENTRY done) {
  while (!IsListEmpty(&g_Outbox)) {
    PIRP irp = TakeIrp(&g_Waiting);
    if (irp == NULL) return;
    Message* m = CONTAINING_RECORD(RemoveHeadList(&g_Outbox), Message, link);
    PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
    ULONG room = s->Parameters.DeviceIoControl.OutputBufferLength;
    ULONG n = m->length <= room ? m->length : room;
    RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, m->bytes, n);
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = n;
    InsertTailList(done, &irp->Tail.Overlay.ListEntry);
    ExFreePoolWithTag(m, RELAY_TAG);
  }
}

static void CompleteAll(PLIST_ENTRY done) {
  while (!IsListEmpty(done)) {
    PIRP irp = CONTAINING_RECORD(RemoveHeadList(done), IRP, Tail.Overlay.ListEntry);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  }
}

/* Queues a packet for the simulation (lock held). */
static void Post(Conn* c, UCHAR kind, const void* head, ULONG headLength, const void* data,
                 ULONG length, PLIST_ENTRY done) {
  if (length > RELAY_MAX_PACKET) length = RELAY_MAX_PACKET;
  ULONG total = RELAY_HEAD + 1 + headLength + length;
  Message* m = ExAllocatePoolWithTag(NonPagedPool, sizeof(Message) + total, RELAY_TAG);
  if (m == NULL) return;
  ULONG* ids = (ULONG*)m->bytes;
  ids[0] = c->board;
  ids[1] = c->id;
  m->bytes[RELAY_HEAD] = kind;
  if (headLength > 0) RtlCopyMemory(m->bytes + RELAY_HEAD + 1, head, headLength);
  if (length > 0) RtlCopyMemory(m->bytes + RELAY_HEAD + 1 + headLength, data, length);
  m->length = total;
  InsertTailList(&g_Outbox, &m->link);
  Hand(done);
}

/* Ends every pending operation of a connection (lock held). */
static void EndConn(Conn* c, NTSTATUS status, PLIST_ENTRY done) {
  PLIST_ENTRY lists[3] = {&c->reads, &c->controls, &c->writes};
  for (int i = 0; i < 3; ++i) {
    PIRP irp;
    while ((irp = TakeIrp(lists[i])) != NULL) {
      irp->IoStatus.Status = status;
      irp->IoStatus.Information = 0;
      InsertTailList(done, &irp->Tail.Overlay.ListEntry);
    }
  }
}

static void FreeData(Conn* c) {
  while (!IsListEmpty(&c->data))
    ExFreePoolWithTag(CONTAINING_RECORD(RemoveHeadList(&c->data), Message, link), RELAY_TAG);
}

/* Gives a read its data (lock held): the IRP goes to done. */
static void FillRead(PIRP irp, Message* m, PLIST_ENTRY done) {
  PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
  ULONG room = s->Parameters.Read.Length;
  ULONG n = m->length <= room ? m->length : room;
  if (n > 0) RtlCopyMemory(irp->AssociatedIrp.SystemBuffer, m->bytes, n);
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = n;
  InsertTailList(done, &irp->Tail.Overlay.ListEntry);
}

/* --- the board's device files -------------------------------------------------------- */

static NTSTATUS BoardCreate(LONG board, PIRP irp, PIO_STACK_LOCATION s) {
  LIST_ENTRY done;
  KIRQL irql;
  InitializeListHead(&done);
  Conn* c = ExAllocatePoolWithTag(NonPagedPool, sizeof(Conn), RELAY_TAG);
  if (c == NULL) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  RtlZeroMemory(c, sizeof *c);
  InitializeListHead(&c->reads);
  InitializeListHead(&c->controls);
  InitializeListHead(&c->writes);
  InitializeListHead(&c->data);
  c->board = (ULONG)board;
  ACCESS_MASK access = s->Parameters.Create.SecurityContext != NULL
                           ? s->Parameters.Create.SecurityContext->DesiredAccess
                           : 0;
  UCHAR mode = (access & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0 ? 1 : 2;
  NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
  KeAcquireSpinLock(&g_Lock, &irql);
  if (g_Boards[board].served) {
    status = STATUS_INSUFFICIENT_RESOURCES;
    for (int i = 0; i < RELAY_CONNS; ++i) {
      if (g_Conns[i] != NULL) continue;
      c->id = g_NextConn++;
      g_Conns[i] = c;
      s->FileObject->FsContext = c;
      Post(c, 'O', &mode, 1, NULL, 0, &done);
      status = STATUS_SUCCESS;
      break;
    }
  }
  KeReleaseSpinLock(&g_Lock, irql);
  CompleteAll(&done);
  if (status != STATUS_SUCCESS) ExFreePoolWithTag(c, RELAY_TAG);
  return Complete(irp, status, 0);
}

static NTSTATUS BoardDispatch(LONG board, PIRP irp) {
  PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
  if (s->MajorFunction == IRP_MJ_CREATE) return BoardCreate(board, irp, s);
  Conn* c = s->FileObject != NULL ? (Conn*)s->FileObject->FsContext : NULL;
  if (c == NULL) return Complete(irp, STATUS_SUCCESS, 0);
  LIST_ENTRY done;
  KIRQL irql;
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  BOOLEAN pending = FALSE;
  InitializeListHead(&done);
  KeAcquireSpinLock(&g_Lock, &irql);
  Board* b = &g_Boards[c->board];
  switch (s->MajorFunction) {
    case IRP_MJ_DEVICE_CONTROL: {
      ULONG code = s->Parameters.DeviceIoControl.IoControlCode;
      ULONG inLength = s->Parameters.DeviceIoControl.InputBufferLength;
      Post(c, 'C', &code, sizeof code, irp->AssociatedIrp.SystemBuffer, inLength, &done);
      if (c->broken) {
        status = STATUS_PIPE_BROKEN;
      } else if (b->serve.pendingControl != 0) {
        pending = TRUE;
        status = PendIrp(&c->controls, irp, &done);
      }
      break;
    }
    case IRP_MJ_WRITE: {
      ULONG length = s->Parameters.Write.Length;
      if (c->broken) {
        status = STATUS_PIPE_BROKEN;
      } else if (b->busyLeft != 0) {
        if (b->busyLeft > 0) --b->busyLeft;
        status = STATUS_NO_PARALLEL;
      } else {
        Post(c, 'W', NULL, 0, irp->AssociatedIrp.SystemBuffer, length, &done);
        if (b->serve.pendingWrites != 0) {
          pending = TRUE;
          status = PendIrp(&c->writes, irp, &done);
        } else {
          information = length;
        }
      }
      break;
    }
    case IRP_MJ_READ:
      if (!c->reads_seen) {
        c->reads_seen = TRUE;
        Post(c, ZUV_RELAY_READER, NULL, 0, NULL, 0, &done);
      }
      if (!IsListEmpty(&c->data)) {
        Message* m = CONTAINING_RECORD(RemoveHeadList(&c->data), Message, link);
        FillRead(irp, m, &done);
        ExFreePoolWithTag(m, RELAY_TAG);
        pending = TRUE; /* completed through done */
        status = STATUS_SUCCESS;
      } else if (c->broken) {
        status = STATUS_PIPE_BROKEN;
      } else {
        pending = TRUE;
        status = PendIrp(&c->reads, irp, &done);
      }
      break;
    case IRP_MJ_CLEANUP:
      EndConn(c, STATUS_CANCELLED, &done);
      break;
    case IRP_MJ_CLOSE:
      EndConn(c, STATUS_CANCELLED, &done);
      for (int i = 0; i < RELAY_CONNS; ++i)
        if (g_Conns[i] == c) g_Conns[i] = NULL;
      Post(c, ZUV_RELAY_CLOSED, NULL, 0, NULL, 0, &done);
      FreeData(c);
      s->FileObject->FsContext = NULL;
      break;
    default:
      break;
  }
  KeReleaseSpinLock(&g_Lock, irql);
  CompleteAll(&done);
  if (s->MajorFunction == IRP_MJ_CLOSE) ExFreePoolWithTag(c, RELAY_TAG);
  if (pending) return status;
  return Complete(irp, status, information);
}

/* --- the simulation's control device ------------------------------------------------- */

/* One packet of the simulation for a connection (lock held). */
static void Answer(const UCHAR* p, ULONG n, PLIST_ENTRY done) {
  if (n < 4 + 1 + 4) return;
  Conn* c = FindConn(*(const ULONG*)p);
  if (c == NULL) return;
  UCHAR kind = p[4];
  ULONG error = *(const ULONG*)(p + 5);
  const UCHAR* data = p + 9;
  ULONG length = n - 9;
  PIRP irp;
  switch (kind) {
    case 'C':
      if ((irp = TakeIrp(&c->controls)) != NULL) {
        irp->IoStatus.Status = FromWin32(error);
        irp->IoStatus.Information = 0;
        InsertTailList(done, &irp->Tail.Overlay.ListEntry);
      }
      break;
    case 'W':
      if ((irp = TakeIrp(&c->writes)) != NULL) {
        irp->IoStatus.Status = FromWin32(error);
        irp->IoStatus.Information =
            error == 0 ? IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length : 0;
        InsertTailList(done, &irp->Tail.Overlay.ListEntry);
      }
      break;
    case 'r': {
      Message* m = ExAllocatePoolWithTag(NonPagedPool, sizeof(Message) + length, RELAY_TAG);
      if (m == NULL) break;
      m->length = length;
      if (length > 0) RtlCopyMemory(m->bytes, data, length);
      if ((irp = TakeIrp(&c->reads)) != NULL) {
        FillRead(irp, m, done);
        ExFreePoolWithTag(m, RELAY_TAG);
      } else {
        InsertTailList(&c->data, &m->link);
      }
      break;
    }
    default: /* the first answers: given while the request was dispatched */
      break;
  }
}

/* The simulation of a board has gone: its connections break; its path's
 * link goes to links, to be closed without the lock. */
static void Unserve(PFILE_OBJECT server, PLIST_ENTRY done, HANDLE links[RELAY_BOARDS]) {
  for (int board = 0; board < RELAY_BOARDS; ++board) {
    if (!g_Boards[board].served || g_Boards[board].server != server) continue;
    g_Boards[board].served = FALSE;
    g_Boards[board].server = NULL;
    links[board] = g_Boards[board].link;
    g_Boards[board].link = NULL;
    for (int i = 0; i < RELAY_CONNS; ++i) {
      Conn* c = g_Conns[i];
      if (c == NULL || c->board != (ULONG)board) continue;
      c->broken = TRUE;
      EndConn(c, STATUS_PIPE_BROKEN, done);
    }
  }
  /* Messages nobody will take. */
  while (!IsListEmpty(&g_Outbox)) {
    Message* m = CONTAINING_RECORD(RemoveHeadList(&g_Outbox), Message, link);
    ExFreePoolWithTag(m, RELAY_TAG);
  }
}

static NTSTATUS BoardPath(ULONG board, HANDLE* link);

static NTSTATUS ControlDispatch(PIRP irp) {
  PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
  LIST_ENTRY done;
  KIRQL irql;
  NTSTATUS status = STATUS_SUCCESS;
  BOOLEAN pending = FALSE;
  HANDLE link = NULL; /* a board's new path */
  HANDLE links[RELAY_BOARDS] = {NULL, NULL, NULL, NULL}; /* paths that go */
  InitializeListHead(&done);
  if (s->MajorFunction == IRP_MJ_DEVICE_CONTROL &&
      s->Parameters.DeviceIoControl.IoControlCode == ZUV_RELAY_SERVE &&
      s->Parameters.DeviceIoControl.InputBufferLength >= sizeof(Serve)) {
    const Serve* serve = (const Serve*)irp->AssociatedIrp.SystemBuffer;
    if (serve->board >= RELAY_BOARDS) return Complete(irp, STATUS_INVALID_PARAMETER, 0);
    /* A board served already has its link: the name collides. */
    status = BoardPath(serve->board, &link);
    if (!NT_SUCCESS(status)) return Complete(irp, status, 0);
  }
  KeAcquireSpinLock(&g_Lock, &irql);
  switch (s->MajorFunction) {
    case IRP_MJ_DEVICE_CONTROL: {
      ULONG code = s->Parameters.DeviceIoControl.IoControlCode;
      ULONG inLength = s->Parameters.DeviceIoControl.InputBufferLength;
      const UCHAR* in = irp->AssociatedIrp.SystemBuffer;
      if (code == ZUV_RELAY_NEXT) {
        pending = TRUE;
        status = PendIrp(&g_Waiting, irp, &done);
        Hand(&done);
      } else if (code == ZUV_RELAY_ANSWER) {
        Answer(in, inLength, &done);
      } else if (code == ZUV_RELAY_SERVE && inLength >= sizeof(Serve)) {
        const Serve* serve = (const Serve*)in;
        Board* b = &g_Boards[serve->board];
        b->served = TRUE;
        b->link = link;
        b->server = s->FileObject;
        b->serve = *serve;
        b->busyLeft = serve->busyWrites;
      } else {
        status = STATUS_INVALID_DEVICE_REQUEST;
      }
      break;
    }
    case IRP_MJ_CLEANUP:
    case IRP_MJ_CLOSE: {
      /* The simulation's handle closes (wine may send the close alone): its
       * waiting requests end and its boards go. */
      PIRP w;
      LIST_ENTRY keep;
      InitializeListHead(&keep);
      while ((w = TakeIrp(&g_Waiting)) != NULL) {
        if (IoGetCurrentIrpStackLocation(w)->FileObject == s->FileObject) {
          w->IoStatus.Status = STATUS_CANCELLED;
          w->IoStatus.Information = 0;
          InsertTailList(&done, &w->Tail.Overlay.ListEntry);
        } else {
          InsertTailList(&keep, &w->Tail.Overlay.ListEntry);
        }
      }
      while (!IsListEmpty(&keep)) {
        PIRP k = CONTAINING_RECORD(RemoveHeadList(&keep), IRP, Tail.Overlay.ListEntry);
        PendIrp(&g_Waiting, k, &done);
      }
      Unserve(s->FileObject, &done, links);
      break;
    }
    default:
      break;
  }
  KeReleaseSpinLock(&g_Lock, irql);
  for (int i = 0; i < RELAY_BOARDS; ++i)
    if (links[i] != NULL) ZwClose(links[i]);
  CompleteAll(&done);
  if (pending) return status;
  return Complete(irp, status, 0);
}

static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  const DevExt* ext = (const DevExt*)device->DeviceExtension;
  if (ext->board < 0) return ControlDispatch(irp);
  return BoardDispatch(ext->board, irp);
}

/* --- start-up ------------------------------------------------------------------------ */

static NTSTATUS Directory(HANDLE root, PCWSTR name, HANDLE* out) {
  UNICODE_STRING u;
  OBJECT_ATTRIBUTES oa;
  RtlInitUnicodeString(&u, name);
  InitializeObjectAttributes(&oa, &u, OBJ_KERNEL_HANDLE | OBJ_OPENIF | OBJ_PERMANENT, root, NULL);
  return ZwCreateDirectoryObject(out, DIRECTORY_ALL_ACCESS, &oa);
}

static NTSTATUS MakeDevice(PDRIVER_OBJECT driver, PCWSTR name, LONG board, PUNICODE_STRING out) {
  PDEVICE_OBJECT device;
  RtlInitUnicodeString(out, name);
  NTSTATUS status =
      IoCreateDevice(driver, sizeof(DevExt), out, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  ((DevExt*)device->DeviceExtension)->board = board;
  device->Flags |= DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

static const PCWSTR g_DeviceNames[RELAY_BOARDS] = {
    L"\\Device\\ZuvSoftingBoard0", L"\\Device\\ZuvSoftingBoard1",
    L"\\Device\\ZuvSoftingBoard2", L"\\Device\\ZuvSoftingBoard3"};

/* "\??\PROFIBUS\Board<n>\Pb0\Service": the name below a device name is not
 * passed to the driver, so the path is made of directories and a link. The
 * link lives while its handle is open, that is while a simulation serves the
 * board: an open of a board nobody serves fails as on a machine without it
 * (wine opens a device file whatever its driver answers the create). */
static NTSTATUS BoardPath(ULONG board, HANDLE* link) {
  static const PCWSTR boards[RELAY_BOARDS] = {L"Board0", L"Board1", L"Board2", L"Board3"};
  HANDLE top = NULL, mid = NULL, low = NULL;
  *link = NULL;
  NTSTATUS status = Directory(NULL, L"\\??\\PROFIBUS", &top);
  if (NT_SUCCESS(status)) status = Directory(top, boards[board], &mid);
  if (NT_SUCCESS(status)) status = Directory(mid, L"Pb0", &low);
  if (NT_SUCCESS(status)) {
    UNICODE_STRING name, target;
    OBJECT_ATTRIBUTES oa;
    RtlInitUnicodeString(&name, L"Service");
    RtlInitUnicodeString(&target, g_DeviceNames[board]);
    InitializeObjectAttributes(&oa, &name, OBJ_KERNEL_HANDLE, low, NULL);
    status = ZwCreateSymbolicLinkObject(link, SYMBOLIC_LINK_ALL_ACCESS, &oa, &target);
  }
  HANDLE handles[3] = {low, mid, top};
  for (int i = 0; i < 3; ++i)
    if (handles[i] != NULL) ZwClose(handles[i]);
  return status;
}

NTSTATUS WINAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  UNICODE_STRING name, link;
  (void)registryPath;
  KeInitializeSpinLock(&g_Lock);
  InitializeListHead(&g_Outbox);
  InitializeListHead(&g_Waiting);
  for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i) driver->MajorFunction[i] = Dispatch;
  NTSTATUS status = MakeDevice(driver, L"\\Device\\ZuvSoftingRelay", -1, &name);
  if (!NT_SUCCESS(status)) return status;
  RtlInitUnicodeString(&link, L"\\??\\ZuvSoftingRelay");
  status = IoCreateSymbolicLink(&link, &name);
  if (!NT_SUCCESS(status)) return status;
  for (ULONG b = 0; b < RELAY_BOARDS; ++b) {
    status = MakeDevice(driver, g_DeviceNames[b], (LONG)b, &name);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

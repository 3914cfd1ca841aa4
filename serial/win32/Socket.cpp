// A TCP connection on Windows: a name looked up and a socket connected within a time limit; an
// overlapped receive stands for "readable" (armed by issuing it, from any thread, as a
// WaitCommEvent is), and the socket's FD_WRITE event for "writable" after a short send. Nothing
// polls: the reader waits on event objects alone.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/Socket.h"

namespace {

// Winsock is started once for the program and stays.
bool WinsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Windows 8 and later look names up asynchronously and can cancel a lookup; Windows 7 can do
// neither. Taken at run time, so that the program still starts on Windows 7.
using TCancelLookup = int(WSAAPI*)(LPHANDLE Handle);
TCancelLookup CancelLookup() {
  static const auto cancel = reinterpret_cast<TCancelLookup>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ws2_32.dll"), "GetAddrInfoExCancel")));
  return cancel;
}

std::wstring Wide(const std::string& Text) {
  std::wstring wide(Text.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                         wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return wide;
}

ULONGLONG MillisecondsLeft(ULONGLONG Deadline) {
  const ULONGLONG now = GetTickCount64();
  return Deadline > now ? Deadline - now : 0;
}

// A lookup the caller may give up on at its deadline while the resolver still works (wine takes
// no time limit and cancels nothing). The completion routine and the caller share it, and
// whichever lets go last frees it, with the addresses if the caller never took them. It holds what
// the lookup reads, too.
struct TLookup {
  std::wstring Host, Port;
  ADDRINFOEXW Hints{};
  OVERLAPPED Overlapped{};
  ADDRINFOEXW* Addresses = nullptr;
  HANDLE Finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int Error = 0;
  std::atomic<int> Owners{2};

  ~TLookup() {
    if (Addresses != nullptr) {
      FreeAddrInfoExW(Addresses);
    }
    CloseHandle(Finished);
  }
};

void LetGo(TLookup* Lookup) {
  if (Lookup->Owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete Lookup;
  }
}

void CALLBACK LookupDone(DWORD Error, DWORD, LPWSAOVERLAPPED Overlapped) {
  TLookup* lookup = CONTAINING_RECORD(Overlapped, TLookup, Overlapped);
  lookup->Error = static_cast<int>(Error);
  SetEvent(lookup->Finished);
  LetGo(lookup);
}

// Resolves Host by Deadline into Addresses: 0 or the error, WSAETIMEDOUT when the deadline came
// first.
int ResolveBy(const std::string& Host, const std::string& Port, ULONGLONG Deadline,
              ADDRINFOEXW** Addresses) {
  const std::wstring host = Wide(Host), port = Wide(Port);
  ADDRINFOEXW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  // A literal address needs no resolver, and so no wait.
  const int literal = GetAddrInfoExW(host.c_str(), port.c_str(), NS_DNS, nullptr, &hints, Addresses,
                                     nullptr, nullptr, nullptr, nullptr);
  if (literal != EAI_NONAME) {
    return literal;
  }
  hints.ai_flags = AI_NUMERICSERV;
  const TCancelLookup cancelLookup = CancelLookup();
  if (cancelLookup == nullptr) {
    // Windows 7: only a lookup that waits, with the resolver's own time limit.
    return GetAddrInfoExW(host.c_str(), port.c_str(), NS_DNS, nullptr, &hints, Addresses, nullptr,
                          nullptr, nullptr, nullptr);
  }
  const ULONGLONG left = MillisecondsLeft(Deadline);
  timeval timeout{static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
  auto* lookup = new TLookup{host, port, hints};
  HANDLE cancel = nullptr;
  const int started =
      GetAddrInfoExW(lookup->Host.c_str(), lookup->Port.c_str(), NS_DNS, nullptr, &lookup->Hints,
                     &lookup->Addresses, &timeout, &lookup->Overlapped,
                     reinterpret_cast<LPLOOKUPSERVICE_COMPLETION_ROUTINE>(LookupDone), &cancel);
  if (started != WSA_IO_PENDING) {
    // Ended at once: no completion will come.
    *Addresses = std::exchange(lookup->Addresses, nullptr);
    delete lookup;
    return started;
  }
  int error = WSAETIMEDOUT;
  if (WaitForSingleObject(lookup->Finished, static_cast<DWORD>(MillisecondsLeft(Deadline))) ==
      WAIT_OBJECT_0) {
    error = lookup->Error;
    *Addresses = std::exchange(lookup->Addresses, nullptr);
  } else if (cancel != nullptr) {
    cancelLookup(&cancel);
  }
  LetGo(lookup);
  return error;
}

// Connects Socket, non-blocking, to Address by Deadline: 0 or the error.
int ConnectBy(SOCKET Socket, const ADDRINFOEXW& Address, ULONGLONG Deadline) {
  if (connect(Socket, Address.ai_addr, static_cast<int>(Address.ai_addrlen)) == 0) {
    return 0;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK) {
    return WSAGetLastError();
  }
  const ULONGLONG left = MillisecondsLeft(Deadline);
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(Socket, &writable);
  FD_SET(Socket, &failed);
  timeval timeout{static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
  const int ready = select(0, nullptr, &writable, &failed, &timeout);
  if (ready == 0) {
    return WSAETIMEDOUT;
  }
  if (ready < 0) {
    return WSAGetLastError();
  }
  int error = 0;
  int size = sizeof error;
  getsockopt(Socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
  return FD_ISSET(Socket, &failed) && error == 0 ? WSAECONNREFUSED : error;
}

class TWin32Socket final : public TSocket {
 public:
  TWin32Socket()
      : FReadDone(CreateEventA(nullptr, TRUE, FALSE, nullptr)), FWriteEvent(WSACreateEvent()) {}
  ~TWin32Socket() override {
    Close();
    CloseHandle(FReadDone);
    WSACloseEvent(FWriteEvent);
  }

  int Connect(const std::string& Host, const std::string& Port,
              std::chrono::milliseconds Timeout) override {
    Close();
    if (!WinsockStarted()) {
      return WSASYSNOTREADY;
    }
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(Timeout.count());
    ADDRINFOEXW* addresses = nullptr;
    if (const int failure = ResolveBy(Host, Port, deadline, &addresses)) {
      return failure;
    }
    int error = WSAEADDRNOTAVAIL;
    // mingw's headers give ai_next a misspelt, incomplete type: the next entry is one of ours.
    for (const ADDRINFOEXW* address = addresses; address != nullptr;
         address = reinterpret_cast<const ADDRINFOEXW*>(address->ai_next)) {
      const SOCKET candidate = WSASocketW(address->ai_family, address->ai_socktype,
                                          address->ai_protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
      if (candidate == INVALID_SOCKET) {
        error = WSAGetLastError();
        continue;
      }
      u_long nonBlocking = 1;
      ioctlsocket(candidate, FIONBIO, &nonBlocking);
      error = ConnectBy(candidate, *address, deadline);
      if (error == 0) {
        FSocket = candidate;
        break;
      }
      closesocket(candidate);
      if (error == WSAETIMEDOUT) {
        break;
      }
    }
    FreeAddrInfoExW(addresses);
    if (FSocket == INVALID_SOCKET) {
      return error;
    }
    const BOOL on = TRUE;
    setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A network that drops without a word is found by the system's probes of an idle
    // connection, which wake nobody here until they give up.
    tcp_keepalive keepAlive{1, 10000, 5000};
    DWORD returned = 0;
    WSAIoctl(FSocket, SIO_KEEPALIVE_VALS, &keepAlive, sizeof keepAlive, nullptr, 0, &returned,
             nullptr, nullptr);
    WSAEventSelect(FSocket, FWriteEvent, FD_WRITE);
    // The FD_WRITE of the connection itself says nothing yet.
    WSANETWORKEVENTS ignored;
    WSAEnumNetworkEvents(FSocket, FWriteEvent, &ignored);
    FGone = false;
    FReadPending = false;
    FReadFailed = false;
    return 0;
  }

  void Close() override {
    if (FSocket == INVALID_SOCKET) {
      return;
    }
    // A pending receive writes into our record and buffer: it must have ended before they go.
    CancelIoEx(reinterpret_cast<HANDLE>(FSocket), nullptr);
    if (FReadPending) {
      DWORD ignored = 0, flags = 0;
      WSAGetOverlappedResult(FSocket, &FReadOverlapped, &ignored, TRUE, &flags);
      FReadPending = false;
    }
    closesocket(FSocket);
    FSocket = INVALID_SOCKET;
  }

  void ArmReadable() override {
    if (FGone) {
      return;
    }
    std::memset(&FReadOverlapped, 0, sizeof FReadOverlapped);
    FReadOverlapped.hEvent = FReadDone;
    ResetEvent(FReadDone);
    WSABUF buffer{sizeof FReadBuffer, FReadBuffer};
    DWORD flags = 0;
    FReadPending = true;
    if (WSARecv(FSocket, &buffer, 1, nullptr, &flags, &FReadOverlapped, nullptr) != 0 &&
        WSAGetLastError() != WSA_IO_PENDING) {
      // Reported by the wait as the connection's end.
      FReadFailed = true;
      SetEvent(FReadDone);
    }
  }

  ptrdiff_t Receive(char* Buffer, size_t Count) override {
    if (FReadPending) {
      if (!FReadFailed && !HasOverlappedIoCompleted(&FReadOverlapped)) {
        return 0;
      }
      FReadPending = false;
      DWORD received = 0, flags = 0;
      if (FReadFailed ||
          !WSAGetOverlappedResult(FSocket, &FReadOverlapped, &received, FALSE, &flags) ||
          received == 0) {
        FGone = true;
        return -1;
      }
      FReadHead = 0;
      FReadTail = received;
    }
    if (FReadHead < FReadTail) {
      const size_t n = std::min(Count, FReadTail - FReadHead);
      std::memcpy(Buffer, FReadBuffer + FReadHead, n);
      FReadHead += n;
      return static_cast<ptrdiff_t>(n);
    }
    const int n = recv(FSocket, Buffer, static_cast<int>(std::min<size_t>(Count, INT_MAX)), 0);
    if (n > 0) {
      return n;
    }
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
      return 0;
    }
    FGone = true;
    return -1;
  }

  ptrdiff_t Send(const char* Data, size_t Count) override {
    const int n = send(FSocket, Data, static_cast<int>(std::min<size_t>(Count, INT_MAX)), 0);
    if (n >= 0) {
      return n;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
  }

  TSocketWaitResult Wait(std::initializer_list<const TEvent*> Events, bool Writable) override {
    std::vector<HANDLE> handles;
    for (const TEvent* event : Events) {
      handles.push_back(event->Handle());
    }
    const size_t readable = handles.size();
    handles.push_back(FReadDone);
    if (Writable) {
      handles.push_back(FWriteEvent);
    }
    const DWORD result =
        WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
    if (result >= WAIT_OBJECT_0 + handles.size()) {
      return {TSocketWaitResult::Failed};
    }
    const size_t index = result - WAIT_OBJECT_0;
    if (index < readable) {
      return {TSocketWaitResult::Event, index};
    }
    if (index == readable) {
      // Taken: until the next receive is issued the wait does not see it again.
      ResetEvent(FReadDone);
      return {TSocketWaitResult::Readable};
    }
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(FSocket, FWriteEvent, &events);
    return {TSocketWaitResult::Writable};
  }

 private:
  SOCKET FSocket = INVALID_SOCKET;
  HANDLE FReadDone;
  WSAEVENT FWriteEvent;
  OVERLAPPED FReadOverlapped{};
  char FReadBuffer[16 << 10];
  size_t FReadHead = 0;
  size_t FReadTail = 0;
  bool FReadPending = false;
  bool FReadFailed = false;
  // Set by whichever thread has the socket's input when it meets the end; read by the arming one.
  std::atomic<bool> FGone{false};
};

}  // namespace

std::unique_ptr<TSocket> CreatePlatformSocket() {
  return std::make_unique<TWin32Socket>();
}

int InvalidAddressError() {
  return WSAEINVAL;
}

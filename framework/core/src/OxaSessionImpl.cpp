#include <oxadaq/OxaSessionImpl.h>

namespace OxaDaq {

COxaSessionImpl::COxaSessionImpl() = default;
COxaSessionImpl::~COxaSessionImpl() = default;

void COxaSessionImpl::OnEvent(int event, void* data) {
  // A copy, so that a listener may be added meanwhile and none is called under the lock.
  for (IOxaEventListener* listener : GetEventListeners()) listener->OnEvent(event, data);
}

void COxaSessionImpl::AddEventListener(IOxaEventListener* listener) {
  if (listener == nullptr) return;
  const std::lock_guard lock(m_listenerLock);
  m_listeners.push_back(listener);
}

void COxaSessionImpl::ClearEventListeners() {
  const std::lock_guard lock(m_listenerLock);
  m_listeners.clear();
}

std::vector<IOxaEventListener*> COxaSessionImpl::GetEventListeners() const {
  const std::lock_guard lock(m_listenerLock);
  return m_listeners;
}

}  // namespace OxaDaq

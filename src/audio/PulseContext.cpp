#include "audio/PulseContext.h"

#include <pulse/pulseaudio.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <map>
#include <mutex>
#include <vector>

#include "audio/AudioLog.h"

namespace brevio {
namespace {

std::mutex g_sharedLock;
std::weak_ptr<PulseContext> g_shared;

// The change listeners of the process, which every connection tells. Never
// destroyed: a connection's loop may still tell them while the process runs
// its static destructors at exit.
struct Listeners {
  std::mutex lock;
  std::map<int, PulseContext::ChangeListener> byId;
  int nextId = 1;
};

Listeners& listeners() {
  static Listeners* instance = new Listeners();
  return *instance;
}

QString propertyOf(const pa_proplist* properties, const char* key) {
  const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
  return value ? QString::fromUtf8(value) : QString();
}

// Waits for one operation while holding the loop's lock.
void await(PulseContext& context, pa_operation* operation) {
  if (!operation) return;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) context.wait();
  pa_operation_unref(operation);
}

}  // namespace

bool PulseContext::serverConfigured() {
  if (!qEnvironmentVariableIsEmpty("PULSE_SERVER")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/pulse/native"));
}

std::shared_ptr<PulseContext> PulseContext::shared() {
  std::shared_ptr<PulseContext> created;
  {
    std::scoped_lock guard(g_sharedLock);
    if (auto existing = g_shared.lock(); existing && existing->isReady()) return existing;
    created.reset(new PulseContext());
    if (!created->connect()) return nullptr;
    g_shared = created;
    // Keep the connection for the life of the process: streams and the
    // device lists share it.
    static std::vector<std::shared_ptr<PulseContext>> keep;
    keep.push_back(created);
  }
  // What the listeners knew of the devices may be gone: the server restarted
  // or came up late. Told outside the lock, which their posted work may take.
  notify(Change::server);
  return created;
}

void PulseContext::connectAnewForTesting() {
  std::scoped_lock guard(g_sharedLock);
  g_shared.reset();
}

bool PulseContext::connect() {
  m_mainloop = pa_threaded_mainloop_new();
  if (!m_mainloop) return false;
  m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Tavlin");
  if (!m_context) return false;
  pa_context_set_state_callback(
      m_context, [](pa_context*, void* self) { static_cast<PulseContext*>(self)->signal(); }, this);
  // Never start a server of our own: a missing server is an answer.
  if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  if (pa_threaded_mainloop_start(m_mainloop) < 0) return false;
  PulseLock guard(*this);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      qCWarning(lcAudio) << "audio: no sound server answered:" << pa_strerror(pa_context_errno(m_context));
      return false;
    }
    wait();
  }
  // From now on a connection that fails is one that went away.
  pa_context_set_state_callback(
      m_context,
      [](pa_context* context, void* self) {
        static_cast<PulseContext*>(self)->signal();
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) notify(Change::server);
      },
      this);
  pa_context_set_subscribe_callback(
      m_context,
      [](pa_context*, pa_subscription_event_type_t type, uint32_t, void*) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
          notify(Change::server);
        } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SINK) {
          notify(Change::devices);
        }
      },
      nullptr);
  pa_operation* operation =
      pa_context_subscribe(m_context,
                           static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                               PA_SUBSCRIPTION_MASK_SERVER),
                           nullptr, nullptr);
  if (operation) pa_operation_unref(operation);
  return true;
}

PulseContext::~PulseContext() {
  if (m_mainloop) pa_threaded_mainloop_stop(m_mainloop);
  if (m_context) {
    // Our own disconnect is no server going away: nobody is told.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
  }
  if (m_mainloop) pa_threaded_mainloop_free(m_mainloop);
}

bool PulseContext::isReady() const {
  if (!m_context) return false;
  pa_threaded_mainloop_lock(m_mainloop);
  const bool ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
  pa_threaded_mainloop_unlock(m_mainloop);
  return ready;
}

void PulseContext::lock() { pa_threaded_mainloop_lock(m_mainloop); }
void PulseContext::unlock() { pa_threaded_mainloop_unlock(m_mainloop); }
void PulseContext::wait() { pa_threaded_mainloop_wait(m_mainloop); }
void PulseContext::signal() { pa_threaded_mainloop_signal(m_mainloop, 0); }
bool PulseContext::inLoopThread() const { return pa_threaded_mainloop_in_thread(m_mainloop) != 0; }

std::vector<PulseSourceInfo> PulseContext::sources() {
  struct Collect {
    PulseContext* self;
    std::vector<PulseSourceInfo> list;
  } collect{this, {}};
  PulseLock guard(*this);
  await(*this, pa_context_get_source_info_list(
                   m_context,
                   [](pa_context*, const pa_source_info* info, int eol, void* data) {
                     auto* c = static_cast<Collect*>(data);
                     if (eol != 0 || !info) {
                       c->self->signal();
                       return;
                     }
                     PulseSourceInfo source;
                     source.index = info->index;
                     source.name = QString::fromUtf8(info->name ? info->name : "");
                     source.description = QString::fromUtf8(info->description ? info->description : "");
                     source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
                     source.isHardware = (info->flags & PA_SOURCE_HARDWARE) != 0;
                     source.bus = propertyOf(info->proplist, "device.bus");
                     source.formFactor = propertyOf(info->proplist, "device.form_factor");
                     source.sampleRate = static_cast<int>(info->sample_spec.rate);
                     source.channels = info->sample_spec.channels;
                     source.muted = info->mute != 0;
                     c->list.push_back(source);
                   },
                   &collect));
  return collect.list;
}

std::vector<PulseSourceOutputInfo> PulseContext::sourceOutputs() {
  struct Collect {
    PulseContext* self;
    std::vector<PulseSourceOutputInfo> list;
  } collect{this, {}};
  PulseLock guard(*this);
  await(*this, pa_context_get_source_output_info_list(
                   m_context,
                   [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
                     auto* c = static_cast<Collect*>(data);
                     if (eol != 0 || !info) {
                       c->self->signal();
                       return;
                     }
                     PulseSourceOutputInfo output;
                     output.index = info->index;
                     output.sourceIndex = info->source;
                     output.corked = info->corked != 0;
                     output.processId = propertyOf(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong();
                     output.processBinary = propertyOf(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
                     output.applicationName = propertyOf(info->proplist, PA_PROP_APPLICATION_NAME);
                     output.applicationId = propertyOf(info->proplist, PA_PROP_APPLICATION_ID);
                     c->list.push_back(output);
                   },
                   &collect));
  return collect.list;
}

std::vector<PulseSinkInputInfo> PulseContext::sinkInputs() {
  struct Collect {
    PulseContext* self;
    std::vector<PulseSinkInputInfo> list;
  } collect{this, {}};
  PulseLock guard(*this);
  await(*this, pa_context_get_sink_input_info_list(
                   m_context,
                   [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
                     auto* c = static_cast<Collect*>(data);
                     if (eol != 0 || !info) {
                       c->self->signal();
                       return;
                     }
                     PulseSinkInputInfo input;
                     input.index = info->index;
                     input.sinkIndex = info->sink;
                     input.corked = info->corked != 0;
                     input.processId = propertyOf(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toLongLong();
                     input.processBinary = propertyOf(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
                     input.applicationName = propertyOf(info->proplist, PA_PROP_APPLICATION_NAME);
                     input.applicationId = propertyOf(info->proplist, PA_PROP_APPLICATION_ID);
                     c->list.push_back(input);
                   },
                   &collect));
  return collect.list;
}

namespace {

PulseSinkInfo sinkInfoOf(const pa_sink_info* info) {
  PulseSinkInfo sink;
  sink.index = info->index;
  sink.name = QString::fromUtf8(info->name ? info->name : "");
  sink.monitorSourceName = QString::fromUtf8(info->monitor_source_name ? info->monitor_source_name : "");
  sink.sampleRate = static_cast<int>(info->sample_spec.rate);
  sink.channels = info->sample_spec.channels;
  return sink;
}

struct SinkLookup {
  PulseContext* self;
  std::optional<PulseSinkInfo> found;
};

void collectSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* lookup = static_cast<SinkLookup*>(data);
  if (eol != 0 || !info) {
    lookup->self->signal();
    return;
  }
  lookup->found = sinkInfoOf(info);
}

}  // namespace

std::optional<PulseSinkInfo> PulseContext::sink(const QString& name) {
  SinkLookup lookup{this, {}};
  const QByteArray utf8 = name.toUtf8();
  PulseLock guard(*this);
  await(*this, pa_context_get_sink_info_by_name(m_context, utf8.constData(), collectSink, &lookup));
  return lookup.found;
}

std::optional<PulseSinkInfo> PulseContext::sink(std::uint32_t index) {
  SinkLookup lookup{this, {}};
  PulseLock guard(*this);
  await(*this, pa_context_get_sink_info_by_index(m_context, index, collectSink, &lookup));
  return lookup.found;
}

std::optional<PulseContext::ServerNames> PulseContext::serverNames() {
  struct Collect {
    PulseContext* self;
    std::optional<ServerNames> names;
  } collect{this, {}};
  PulseLock guard(*this);
  await(*this, pa_context_get_server_info(
                   m_context,
                   [](pa_context*, const pa_server_info* info, void* data) {
                     auto* c = static_cast<Collect*>(data);
                     if (info) {
                       c->names =
                           ServerNames{QString::fromUtf8(info->default_sink_name ? info->default_sink_name : ""),
                                       QString::fromUtf8(info->default_source_name ? info->default_source_name : "")};
                     }
                     c->self->signal();
                   },
                   &collect));
  return collect.names;
}

std::optional<QString> PulseContext::defaultSourceName() {
  const auto names = serverNames();
  if (!names || names->defaultSource.isEmpty()) return std::nullopt;
  return names->defaultSource;
}

std::optional<QString> PulseContext::defaultSinkName() {
  const auto names = serverNames();
  if (!names || names->defaultSink.isEmpty()) return std::nullopt;
  return names->defaultSink;
}

int PulseContext::addChangeListener(ChangeListener listener) {
  std::scoped_lock guard(listeners().lock);
  const int id = listeners().nextId++;
  listeners().byId.emplace(id, std::move(listener));
  return id;
}

void PulseContext::removeChangeListener(int id) {
  std::scoped_lock guard(listeners().lock);
  listeners().byId.erase(id);
}

void PulseContext::notify(Change change) {
  std::scoped_lock guard(listeners().lock);
  for (const auto& [id, listener] : listeners().byId) listener(change);
}

}  // namespace brevio

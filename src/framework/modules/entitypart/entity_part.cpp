// Entity parts and the time-sliced spawner.
#include "framework/modules/entitypart/entity_part.h"

#include <bit>
#include <cstring>
#include <new>

#include "console/os.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "foundation/endian.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/time_slicer.h"
#include "framework/modules/metamodel/metamodel.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

namespace {

constexpr std::uint32_t kSystemCommandsMatrix = 1;

void PutFloat(std::uint8_t* p, float f) { KZ::Endian::big_put(p, std::bit_cast<std::uint32_t>(f), 4); }

// Lays the matrix out as four rows of 16 bytes, so pos starts at byte 48. The fourth column is
// written as 0, 0, 0, 1 and not taken from the source.
void PutMatrix(std::uint8_t out[64], const ZwMatrix& m) {
  const ZwV3d* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
  for (int r = 0; r < 4; ++r) {
    PutFloat(out + 16 * r, rows[r]->x);
    PutFloat(out + 16 * r + 4, rows[r]->y);
    PutFloat(out + 16 * r + 8, rows[r]->z);
    PutFloat(out + 16 * r + 12, r == 3 ? 1.0f : 0.0f);
  }
}

// Writes chunks one after another into the packet buffer; the first chunk
// that does not fit stops every later one.
class PacketBuilder {
 public:
  PacketBuilder(std::uint8_t* buffer, std::uint32_t size, std::uint32_t at) : m_buffer(buffer), m_size(size), m_at(at) {}
  template <typename Fn>
  void Add(Fn build) {
    if (!m_ok) return;
    // The builder is offered only the space left and reports the bytes it used, with 0 meaning
    // failure. m_at stays within m_size as long as no builder reports more than it was offered.
    const std::uint32_t written = build(m_buffer + m_at, m_size - m_at);
    if (written == 0) {
      m_ok = false;
      return;
    }
    m_at += written;
  }
  void Command(std::uint32_t id, const void* data, std::uint32_t length) {
    Add([&](void* out, std::uint32_t capacity) {
      return PXD::CAttributePacket::BuildCommandDataChunk(id, data, length, out, nullptr, capacity);
    });
  }
  // A failure sticks, so one check after the last chunk covers the whole packet.
  bool Ok() const { return m_ok; }

 private:
  std::uint8_t* m_buffer;
  std::uint32_t m_size;
  std::uint32_t m_at;
  bool m_ok = true;
};

KZ::Core::Debug::Channel& Channel() { return PXD::CAttributePacket::ReportChannel(); }

// The handle of the stream that holds the object with this instance id.
std::uint32_t StreamOf(const guid128_t& id) {
  // 0 doubles as the answer for "no stream", and BuildPacket gives up on it. Only word 0 of the id
  // takes part in the lookup, and BuildInstanceGUID leaves that word unchanged.
  const SimStreamQuery* query = SimManager::GetStreamQuery();
  if (query == nullptr || query->GetStreamHandleById == nullptr) return 0;
  return query->GetStreamHandleById(id.m_data[0]);
}

}  // namespace

// ---- EntityPart ----

void* EntityPart::Create(const MM_Object& object, MetaModelInstance& instance) {
  // Null comes back both for an object of another type and for a failed allocation.
  if (object.m_objectType.get() != MM_ENTITY_PART_OBJECT) return nullptr;
  return new (std::nothrow) EntityPart(object, instance);
}

// The id is drawn once per part, so every respawn builds the same guid. The lighting data is
// whatever is current during construction and is kept because the spawn may run much later, when
// something else is current.
EntityPart::EntityPart(const MM_Object& object, MetaModelInstance& instance)
    : Part(&object, instance),
      m_instanceID(instance.AllocateChildUID()),
      m_lightingInfo(MetaModelInstance::GetCurrentLightingData()) {}

// A request still queued would be built from this part after it is gone.
EntityPart::~EntityPart() {
  if (EntityPartSpawner* spawner = EntityPartSpawner::GetSingletonPtr()) spawner->Cancel(this);
}

void EntityPart::Activate() {
  // A live entity means an earlier activation still holds. Spawning again would reuse its guid and
  // overwrite the part's only reference to it.
  if (m_pEntity.Get() != nullptr) return;
  if (EntityPartSpawner* spawner = EntityPartSpawner::GetSingletonPtr())
    spawner->Spawn(this);
  else
    SpawnEnt();
}

// Goes through the spawner so that a request still waiting in the queue is dropped instead of
// being spawned after the part was left.
void EntityPart::Deactivate() {
  if (EntityPartSpawner* spawner = EntityPartSpawner::GetSingletonPtr())
    spawner->DeSpawn(this);
  else
    DeSpawnEnt();
}

void EntityPart::BuildInstanceGUID(guid128_t& out, const guid128_t& base, std::uint16_t id) {
  out = base;
  // The added 1 makes id 0 already differ from the owner. The mask keeps a carry out of the upper
  // half: a word of 0x0001FFFF with id 0 becomes 0x00010000, not 0x00020000.
  const std::uint32_t low = (base.m_data[1] + id + 1u) & 0xFFFFu;
  out.m_data[1] = (base.m_data[1] & 0xFFFF0000u) | low;
}

// Chunk order is class, instance id, the attributes grouped by scope, the start matrix, then the
// terminator. A returned packet must go back through FreeDynamic while the buffer still exists, as
// SpawnEnt does.
PXD::CAttributePacket* EntityPart::BuildPacket(void* buffer, std::uint32_t& stream) const {
  stream = 0;
  MetaModelInstance::Client* client = m_MMI->GetClient();
  Entity* owner = client != nullptr ? client->GetRootLevelEntity() : nullptr;
  // These checks come before CreateDynamic, so their early returns have no packet to free.
  if (owner == nullptr || m_pObject == nullptr) return nullptr;
  stream = StreamOf(owner->GetInstanceId());
  if (stream == 0) return nullptr;
  std::uint32_t at = 0;
  PXD::CAttributePacket* packet = PXD::CAttributePacket::CreateDynamic(buffer, kPacketBufferSize, &at);
  if (packet == nullptr) return nullptr;
  PacketBuilder b(static_cast<std::uint8_t*>(buffer), kPacketBufferSize, at);
  guid128_t id;
  BuildInstanceGUID(id, owner->GetInstanceId(), m_instanceID);
  const char* className = m_pObject->m_pClassName.get();
  b.Add([&](void* out, std::uint32_t cap) { return PXD::CAttributePacket::BuildCreateClassIdChunk(className, out, cap); });
  b.Add([&](void* out, std::uint32_t cap) { return PXD::CAttributePacket::BuildInstanceIdChunk(id, out, cap); });

  // Identity stands in when the client has no frame or the frame yields no matrix.
  ZwMatrix world;
  world.right = ZwV3d{1, 0, 0};
  world.up = ZwV3d{0, 1, 0};
  world.at = ZwV3d{0, 0, 1};
  world.pos = ZwV3d{0, 0, 0};
  if (ZwFrame* frame = client->GetFrame()) {
    if (const ZwMatrix* ltm = ZwFrameGetLTM(frame)) world = *ltm;
  }
  // Without an Xform attribute the entity starts exactly at the owner's frame.
  ZwMatrix start = world;
  const char* previousScope = nullptr;
  bool first = true;
  for (std::uint32_t i = 0; i < m_pObject->m_nAttributes.get(); ++i) {
    const MM_Attribute* a = m_pObject->GetAttribute(i);
    if (a == nullptr) continue;
    const char* scope = a->m_pScope.get();
    // Scopes are compared by address, not by text, so equal names at two addresses only open the
    // scope again. The first flag is needed because a null scope would otherwise match the initial
    // null and get no chunk.
    if (first || scope != previousScope) {
      b.Add([&](void* out, std::uint32_t cap) { return PXD::CAttributePacket::BuildClassIdChunk(scope, out, cap); });
      previousScope = scope;
      first = false;
    }
    const std::uint32_t command = a->m_uIndex.get();
    // Sized for the largest case, a matrix of 16 floats.
    std::uint8_t data[64];
    switch (a->m_valueType.get()) {
      case MM_VALUE_TYPE_BOOL:
        data[0] = a->m_value.GetBool() ? 1 : 0;
        b.Command(command, data, 1);
        break;
      case MM_VALUE_TYPE_UINT32:
      case MM_VALUE_TYPE_RGBA:
      case MM_VALUE_TYPE_FLOAT:
        // The cell as stored: the float's bits, the colour's bytes in order.
        std::memcpy(data, a->m_value.m_bytes, 4);
        b.Command(command, data, 4);
        break;
      case MM_VALUE_TYPE_STRING: {
        const char* text = a->m_value.m_string.get();
        if (text == nullptr) text = "";
        // The length counts the closing zero, so a null or empty text still sends one byte.
        b.Command(command, text, static_cast<std::uint32_t>(std::strlen(text) + 1));
        break;
      }
      case MM_VALUE_TYPE_ASSET: {
        const MM_Asset* asset = a->m_value.GetAsset();
        // Leaves the switch without a command, so an unset asset sends nothing; null matrices and
        // vectors are treated the same way.
        if (asset == nullptr) break;
        for (int w = 0; w < 4; ++w) KZ::Endian::big_put(data + 4 * w, asset->m_GUID.m_words[w].get(), 4);
        b.Command(command, data, 16);
        break;
      }
      case MM_VALUE_TYPE_MATRIX: {
        const MM_Matrix* m = a->m_value.m_matrix.get();
        if (m == nullptr) break;
        // Xform is not sent as an attribute. It is combined with the owner's matrix and leaves as
        // the start matrix below; if it occurs more than once, the last one counts.
        if (a->m_ID.get() == kXformId) {
          ZwMatrix xform;
          CopyMetaModelMatrix(*m, xform);
          ZwMatrixMultiply(&start, &xform, &world);
        } else {
          for (int k = 0; k < 16; ++k) PutFloat(data + 4 * k, m->m[k].get());
          b.Command(command, data, 64);
        }
        break;
      }
      case MM_VALUE_TYPE_VECTOR: {
        const MM_Vector* v = a->m_value.m_vector.get();
        if (v == nullptr) break;
        for (int k = 0; k < 3; ++k) PutFloat(data + 4 * k, v->v[k].get());
        b.Command(command, data, 12);
        break;
      }
      // Other value types are passed over without failing the packet.
      default:
        break;
    }
  }
  // The matrix command belongs to the system command class, so that scope must be opened before
  // it, whatever scope the attributes ended in.
  b.Add([&](void* out, std::uint32_t cap) {
    return PXD::CAttributePacket::BuildClassIdChunk(PXD::CSystemCommands::kName, out, cap);
  });
  std::uint8_t matrix[64];
  PutMatrix(matrix, start);
  b.Command(kSystemCommandsMatrix, matrix, 64);
  b.Add([&](void* out, std::uint32_t cap) { return PXD::CAttributePacket::BuildTerminatorChunk(out, cap); });
  // Either failure discards the whole packet, so a partly written one never reaches the simulation
  // manager.
  if (!b.Ok() || !packet->Validate()) {
    Channel().Print("EntityPart: the packet of \"%s\" does not fit in %u bytes; nothing spawned\n",
                    className != nullptr ? className : "", kPacketBufferSize);
    PXD::CAttributePacket::FreeDynamic(packet);
    return nullptr;
  }
  return packet;
}

void EntityPart::SpawnEnt() {
  SimManager* sim = SimManager::GetSingletonPtr();
  if (sim == nullptr) return;
  alignas(16) std::uint8_t buffer[kPacketBufferSize];
  std::uint32_t stream = 0;
  PXD::CAttributePacket* packet = BuildPacket(buffer, stream);
  if (packet == nullptr) return;
  // Each push is remembered separately so that only those that succeeded are popped, in reverse
  // order, once the spawn is over.
  const bool lit = m_lightingInfo != nullptr && MetaModelInstance::LightingDataPush(m_lightingInfo);
  const bool context = MetaModelInstance::InstanceContextPush(m_MMI);
  PXD::CAttributeHandler* handler = sim->SpawnEntity(packet, stream);
  Base* base = Base::SafeCastToBasePtr(handler);
  void* entity = nullptr;
  // A result that does not answer to the Entity interface counts as no entity, which leads to the
  // pending flag below.
  if (base != nullptr && base->QueryInterface(Entity::kClassId, entity))
    m_pEntity = static_cast<Entity*>(entity);
  else
    m_pEntity = nullptr;
  PXD::CAttributePacket::FreeDynamic(packet);
  // Remembers that the packet was handed over although no entity came back, so DeSpawnEnt knows it
  // has to send a delete by guid.
  if (m_pEntity.Get() == nullptr) m_instanceFlags |= kFlagSpawnPending;
  if (context) MetaModelInstance::InstanceContextPop();
  if (lit) MetaModelInstance::LightingDataPop();
}

void EntityPart::DeSpawnEnt() {
  // With a live reference the entity is deleted directly, and the pending route below is not
  // needed.
  if (Entity* entity = m_pEntity.Get()) {
    PXD::CEventHandler::Delete(entity);
    m_pEntity = nullptr;
    return;
  }
  if ((m_instanceFlags & kFlagSpawnPending) == 0 || m_pObject == nullptr) return;
  SimManager* sim = SimManager::GetSingletonPtr();
  MetaModelInstance::Client* client = m_MMI->GetClient();
  Entity* owner = client != nullptr ? client->GetRootLevelEntity() : nullptr;
  if (sim == nullptr || owner == nullptr) return;
  const std::uint32_t classId = m_pObject->m_classID.get();
  // The delete goes to the handler registered for the object's class; without one there is nobody
  // to tell.
  if (SimManager::EntityHandlerFN fn = sim->GetEntityHandlerFN(classId)) {
    guid128_t id;
    // Rebuilt from the same owner and id as in BuildPacket, so it names the instance that the
    // spawn packet announced. The attribute packet stays empty.
    BuildInstanceGUID(id, owner->GetInstanceId(), m_instanceID);
    PXD::CAttributePacket none;
    fn(classId, id, 0, none, SimManager::kHandlerOpDelete);
  }
}

// ---- EntityPartSpawner ----

EntityPartSpawner::EntityPartSpawner(std::uint32_t capacity, int schedulePrio, std::uint32_t dispatchPrio,
                                     std::uint32_t maxLatencyMSec)
    : m_maxLatencyMSec(maxLatencyMSec), m_schedulePrio(schedulePrio), m_dispatchPrio(dispatchPrio) {
  TimeSlicer* slicer = TimeSlicer::GetSingletonPtr();
  // At least one slot is requested, so the ring arithmetic modulo m_capacity has no zero divisor
  // while the queue is in use.
  m_capacity = slicer != nullptr && capacity != 0 ? capacity : 1;
  m_spawnQueue = new (std::nothrow) ScheduledEntPart[m_capacity];
  // With no queue the spawner does not register, m_bScheduleSpawn stays false, and Spawn and
  // Cancel return before they touch the ring.
  if (m_spawnQueue == nullptr) m_capacity = 0;
  if (slicer != nullptr && m_spawnQueue != nullptr) {
    m_bScheduleSpawn = slicer->RegisterClient(TimeSlicer::Callback(this, &EntityPartSpawner::TimeSlice), "EntityPart",
                                              m_schedulePrio, m_dispatchPrio);
  }
}

EntityPartSpawner::~EntityPartSpawner() {
  // The callback refers to this object, so it is withdrawn before the queue is freed. Requests
  // still waiting are dropped unspawned.
  if (m_bScheduleSpawn) {
    if (TimeSlicer* slicer = TimeSlicer::GetSingletonPtr())
      slicer->DeRegisterClient(TimeSlicer::Callback(this, &EntityPartSpawner::TimeSlice));
  }
  delete[] m_spawnQueue;
}

std::uint32_t EntityPartSpawner::Now() { return s_clock != nullptr ? s_clock() : TULM::Time::g_elapsedTimeMSec; }

// The requests occupy m_count slots from m_head on, wrapping at the end: with capacity 4, head 3
// and count 2 they sit in slots 3 and 0.
bool EntityPartSpawner::IsQueued(const EntityPart* part) const {
  for (std::uint32_t i = 0; i < m_count; ++i)
    if (m_spawnQueue[(m_head + i) % m_capacity].pPart == part) return true;
  return false;
}

// Needs m_count above zero. The request is copied out and removed before the caller spawns it, so
// a Spawn or Cancel made during that spawn finds a consistent queue.
EntityPartSpawner::ScheduledEntPart EntityPartSpawner::PopOldest() {
  const ScheduledEntPart oldest = m_spawnQueue[m_head];
  m_head = (m_head + 1) % m_capacity;
  --m_count;
  return oldest;
}

void EntityPartSpawner::Spawn(EntityPart* part) {
  if (part == nullptr) return;
  // Without a registered time slice nothing would work the queue off, so the spawn happens at
  // once.
  if (!m_bScheduleSpawn) {
    part->SpawnEnt();
    return;
  }
  // A full queue loses no request: the oldest is spawned here, outside any budget, to free its
  // slot.
  if (m_count == m_capacity) PopOldest().pPart->SpawnEnt();
  m_spawnQueue[(m_head + m_count) % m_capacity] = ScheduledEntPart{part, Now()};
  ++m_count;
}

void EntityPartSpawner::DeSpawn(EntityPart* part) {
  if (part == nullptr) return;
  // A request taken from the queue never became an entity, so there is nothing to delete.
  if (Cancel(part)) return;
  part->DeSpawnEnt();
}

bool EntityPartSpawner::Cancel(const EntityPart* part) {
  if (!m_bScheduleSpawn) return false;
  // The later requests move up over the part's, keeping their order.
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < m_count; ++i) {
    const ScheduledEntPart request = m_spawnQueue[(m_head + i) % m_capacity];
    if (request.pPart == part) continue;
    // kept never runs ahead of i, so no unread request is overwritten. Every request of the part
    // goes: cancelling A in A, B, A leaves B in the head slot and a count of 1.
    m_spawnQueue[(m_head + kept++) % m_capacity] = request;
  }
  const bool cancelled = kept != m_count;
  m_count = kept;
  return cancelled;
}

double EntityPartSpawner::SpawnOldestTimed() {
  const OSTick start = OSGetTick();
  PopOldest().pPart->SpawnEnt();
  // The difference is taken before narrowing, so only the elapsed ticks have to fit in 32 bits;
  // 607500 ticks give 10 ms.
  const std::uint32_t ticks = static_cast<std::uint32_t>(OSGetTick() - start);
  return ticks * 1000.0 / kTicksPerSecond;
}

bool EntityPartSpawner::ProcessQueue(std::uint32_t budgetTicks) {
  // These come to 1013513 ticks per field, a minimum slice of 101351 ticks (about 1.67 ms) and, at
  // 60750 ticks per millisecond, a field of 16 whole milliseconds.
  const auto ticksPerField = static_cast<std::uint32_t>(kTicksPerSecond / kFieldsPerSecond);
  const auto minSlice = static_cast<std::uint32_t>(0.1 * kTicksPerSecond / kFieldsPerSecond);
  const std::uint32_t fieldMs = ticksPerField / 60750;
  if (m_count == 0) return false;
  // Budget phase.
  std::uint32_t budget = budgetTicks;
  double totalMs = 0.0;
  std::uint32_t spawned = 0;
  // Stops once less than a tenth of a field is left. A spawn's cost is known only afterwards, so
  // the last one may overrun the budget.
  while (budget >= minSlice && m_count > 0) {
    const double ms = SpawnOldestTimed();
    totalMs += ms;
    ++spawned;
    const double ticks = ms * kTicksPerSecond / 1000.0;
    // Clamped at 0 because the unsigned subtraction would otherwise wrap to a huge budget.
    budget = ticks >= budget ? 0 : budget - static_cast<std::uint32_t>(ticks);
  }
  if (m_count == 0) return false;
  // Catch-up phase: keep up with what the latency limit needs.
  const double minSliceMs = minSlice * 1000.0 / kTicksPerSecond;
  // Spawns per millisecond as measured above. Spawns that took no measurable time count as 1e30;
  // with no spawn at all, one per minimum slice is assumed, about 0.6 per ms.
  double rate = spawned != 0 && totalMs > 0.0 ? spawned / totalMs : spawned != 0 ? 1e30 : 1.0 / minSliceMs;
  // The divisor is twice kTicksPerSecond, so this is half the rate times the budget's share of a
  // field. At 0.6 per ms and a quarter field it is 0.075 requests per ms.
  double threshold = rate * budgetTicks * kFieldsPerSecond / 121500000.0;
  const std::uint32_t now = Now();
  const ScheduledEntPart& newest = m_spawnQueue[(m_head + m_count - 1) % m_capacity];
  // Time left until the newest request is due, by which the whole queue must be empty. Signed, so
  // an overdue request gives a negative value and skips the catch-up.
  const std::int64_t remaining =
      static_cast<std::int64_t>(m_maxLatencyMSec) - static_cast<std::int64_t>(now - newest.scheduleTimeMSec);
  if (remaining > 0) {
    // Compares the pace needed with the threshold: 40 requests and 400 ms left need 0.1 per ms,
    // which exceeds 0.075, so one more is spawned now.
    while (m_count > 0 && static_cast<double>(m_count) / static_cast<double>(remaining) > threshold) {
      totalMs += SpawnOldestTimed();
      ++spawned;
      // From here on the bare measured rate is the limit, with no budget share applied.
      threshold = totalMs > 0.0 ? spawned / totalMs : 1e30;
    }
  }
  // Deadline phase: requests within a field of their limit go now.
  while (m_count > 0 && (now - m_spawnQueue[m_head].scheduleTimeMSec) + fieldMs > m_maxLatencyMSec) {
    PopOldest().pPart->SpawnEnt();
  }
  return m_count > 0;
}

}  // namespace TULM::Framework

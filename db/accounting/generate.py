#!/usr/bin/env python3
"""Fills an SQLite accounting database with the books of a demo trading company.

    generate.py [--customers N] [--seed S] [--today YYYY-MM-DD] [--schema FILE] DBFILE

DBFILE must not hold the accounting tables yet: the schema is loaded first, the data next, the
secondary indexes last. The same seed, size and date give the same database, byte for byte in
every table. The size knob scales the company: items grow with the customers up to 20,000 and the
document lines up to 1,000,000 at 100,000 customers.

The accounts listed in db/demo-data.md are always written first, with exactly those codes.
"""
import argparse
import datetime as dt
import os
import random
import sqlite3
import sys
from bisect import bisect_left
from itertools import accumulate

HERE = os.path.dirname(os.path.abspath(__file__))
INDEX_MARKER = "-- @indexes"

MAIN_STORE = "   "            # the main store's code as the engine reads it back (blank, three wide)
OWN_ADDRESS = "   "           # CustDelivCode of the account's own address
NUL = "\x00"

# ----------------------------------------------------------------------------------------------
# Fixed data: the accounts the CRM demo data refers to (db/demo-data.md), then company settings.

FIXED_CUSTOMERS = [
    ("ABE001", "Aberdeen Office Supplies", "Aberdeen Street", "Port Elizabeth"),
    ("BRI001", "Bright Star Trading", "Commissioner Street", "Johannesburg"),
    ("CAP001", "Cape Coastal Hardware", "Main Road", "Cape Town"),
    ("DUR001", "Durban Marine Services", "Maritime Place", "Durban"),
    ("EAS001", "East Rand Engineering", "Industry Road", "Boksburg"),
    ("FRE001", "Freedom Farms", "Old Farm Road", "Bloemfontein"),
    ("GRE001", "Greenfield Motors", "Voortrekker Road", "Bellville"),
    ("HIG001", "Highveld Logistics", "Transport Avenue", "Pretoria"),
    ("JOH001", "Johnson & Sons <Pty> Ltd", "Church Street", "Polokwane"),
    ("OBR001", "O'Brien's Bakery", "Long Street", "Cape Town"),
]
# The CRM demo's contacts of fixed customers (db/crm/demo-data.sql, ACTCONTACT) that its tasks name:
# each is also a delivery address of the customer, where the call list finds the contact's name
# and telephone. Added as written when the generated addresses lack the code.
DEMO_CONTACT_ADDRESSES = [
    # customer, delivery code, contact, telephone, cell, fax, e-mail, address lines
    ("ABE001", "001", "Anne Abrahams", "011 100 0001", "082 100 0001", "011 100 0009", "anne@aberdeen.test",
     ["10 Main Road", "Johannesburg", "2001", "", ""]),
    ("BRI001", "001", "Ben Bright", "021 200 0002", "083 200 0002", "", "ben@brightstar.test",
     ["20 Long Street", "Cape Town", "8001", "", ""]),
    ("BRI001", "002", "Bongani Dlamini", "021 200 0003", "", "", "bongani@brightstar.test",
     ["20 Long Street", "Cape Town", "8001", "", ""]),
    ("CAP001", "001", "Carla Petersen", "021 700 0001", "082 700 0001", "", "carla@capecoastal.test",
     ["Main Road", "Cape Town", "8005", "", ""]),
    ("JOH001", "001", "Jack <Johnson> & Co", "031 300 0003", "", "", "jack@johnson.test",
     ["30 Smith Street", "Durban", "4001", "", ""]),
    ("OBR001", "001", "Orla O'Brien", "041 400 0004", "084 400 0004", "", "orla@obriens.test",
     ["40 Baker Street", "Gqeberha", "6001", "", ""]),
    ("GRE001", "001", "Gert Greeff", "021 900 0007", "082 900 0007", "", "gert@greenfield.test",
     ["7 Voortrekker Road", "Bellville", "7530", "", ""]),
]
# The salesman of the further delivery addresses of the fixed customers: S02 (sales1 sees every
# fixed customer with an address of S02), but DUR001's and FRE001's, which keep their own.
FIXED_FURTHER_SALESMAN = "S02"
FIXED_OWN_SALESMAN_ONLY = ("DUR001", "FRE001")
FIXED_SUPPLIERS = [
    ("ACM001", "Acme Industrial Supplies"),
    ("BOL001", "Bolt & Nut Wholesalers"),
    ("CEN001", "Central Paper Mills"),
]
# code, description, category, unit, cost, tax type, stock item
FIXED_ITEMS = [
    ("PAPER-A4", "Copy Paper A4 80gsm (Ream)", "001", "REAM", 52.00, 1, True),
    ("PEN-BLUE", "Ballpoint Pen Blue (Box of 50)", "001", "BOX", 61.50, 1, True),
    ("TONER-12A", "Toner Cartridge 12A Black", "002", "EACH", 385.00, 1, True),
    ("CHAIR-EXEC", "Executive Office Chair High Back", "003", "EACH", 1450.00, 1, True),
    ("DESK-1600", "Office Desk 1600 x 800 Cherry", "003", "EACH", 2390.00, 1, True),
    ("CABLE-HDMI", "HDMI Cable 2m", "006", "EACH", 48.00, 1, True),
    ("LAPTOP-15", "Laptop 15.6in i5 16GB 512GB SSD", "004", "EACH", 11850.00, 1, True),
    ("SRV-HOUR", "Technical Service (per Hour)", "011", "HOUR", 320.00, 1, False),
    ("DELIVERY", "Delivery Charge", "011", "EACH", 85.00, 1, False),
]
SALESMEN = [("S01", "Andrew Mokoena"), ("S02", "Bianca Pretorius"), ("S03", "Charles Naidoo")]
# "001": where a user without a store of its own works when the opportunity lines take the user's
# store (a blank store becomes "001"): the demo's admin and service1; sales1 works in "002".
HEAD_OFFICE = "001"
STORES = [(MAIN_STORE, "Main Warehouse"), (HEAD_OFFICE, "Head Office"), ("002", "Durban Branch"),
          ("003", "Cape Town Branch")]

CUSTOMER_CATEGORIES = [(1, "Retail"), (2, "Wholesale"), (3, "Corporate"), (4, "Government"),
                       (5, "Education"), (6, "Mining"), (7, "Agriculture"), (8, "Export")]
SUPPLIER_CATEGORIES = [(1, "Local manufacturer"), (2, "Importer"), (3, "Distributor"),
                       (4, "Service provider"), (5, "Transport")]
ITEM_CATEGORIES = [("001", "Stationery"), ("002", "Printing"), ("003", "Furniture"),
                   ("004", "Computers"), ("005", "Networking"), ("006", "Cables"),
                   ("007", "Hardware"), ("008", "Tools"), ("009", "Cleaning"), ("010", "Safety"),
                   ("011", "Services"), ("012", "Electrical")]
ITEM_GROUPS = [("001", "Fast movers"), ("002", "Slow movers"), ("003", "Seasonal"),
               ("004", "Imported"), ("005", "Local"), ("006", "Services")]
PRICE_LISTS = ["Retail", "Wholesale", "Dealer", "Distributor", "Export", "Government", "Staff",
               "Trade", "Contract", "Premium"]
PRICE_FACTORS = [1.00, 0.93, 0.88, 0.84, 0.97, 0.91, 0.80, 0.90, 0.95, 1.08]
# code: rate in hundredths of a percent
TAX_RATES = {1: 1500, 2: 0, 3: 0, 4: 1400, 5: 1000}
# terms code: (payment days, settlement percent x 100000, settlement days, kind)
TERMS = {1: (7, 0, 0, "I"), 2: (14, 250000, 7, "I"), 3: (30, 250000, 10, "P"), 4: (30, 0, 0, "I"),
         5: (60, 0, 0, "P"), 6: (0, 0, 0, "I"), 30: (30, 0, 0, "P"), 60: (60, 0, 0, "P"),
         90: (90, 0, 0, "P"), 120: (120, 0, 0, "P")}
# code, description, entry method, rate of period 1, symbol
CURRENCIES = [(1, "US Dollar", "\x01", 18.35, "$"), (2, "Euro", "\x01", 19.80, "EUR"),
              (3, "British Pound", "\x01", 23.10, "GBP"), (4, "Botswana Pula", NUL, 0.735, "P")]
COMPANY = "Meridian Office & Industrial Supplies"

# ----------------------------------------------------------------------------------------------
# Word lists for names, addresses and products.

SURNAMES = """Abrahams Adams Africa Botha Bosman Brink Brown Buthelezi Cloete Coetzee Daniels Davids
Dlamini Du Plessis Du Toit Engelbrecht Erasmus Ferreira Fourie Gordon Govender Green Hendricks
Jacobs Jansen Johnson Jordaan Joubert Khumalo Kruger Le Roux Louw Mahlangu Malan Marais Mbatha
Meyer Mkhize Moodley Mostert Naidoo Ndlovu Nel Nkosi Olivier Patel Pillay Potgieter Reddy Roberts
Scott Smit Smith Steyn Swanepoel Taylor Thomas Van der Merwe Van Wyk Venter Visser Viljoen Walker
Williams Wilson Zulu""".replace("Du Plessis", "Du-Plessis").replace("Du Toit", "Du-Toit") \
    .replace("Le Roux", "Le-Roux").replace("Van der Merwe", "Van-der-Merwe") \
    .replace("Van Wyk", "Van-Wyk").split()
SURNAMES = [s.replace("-", " ") for s in SURNAMES]
FIRST_NAMES = """Aisha Andile Anton Ayanda Bongani Carla Charl Chris Danie David Elize Emma Faith
Francois Gareth Grace Hannes Heinrich Imran Jaco James Johan Karen Kayla Lerato Lindiwe Lucas Mandla
Maria Mark Michelle Mpho Naledi Nadia Nomsa Peter Pieter Priya Rajesh Ruan Sarah Sipho Sizwe Susan
Tebogo Thabo Thandi Themba Willem Yusuf Zanele Zinhle""".split()
PLACES = """Atlantic Berea Bluewater Bushveld Cape Coastal Drakensberg Eastern Garden Route Gold Reef
Highveld Karoo Kingsway Lowveld Magalies Midrand Mountain View Northern Oceanview Riverside Sandton
Southern Summit Sunrise Table Bay Umhlanga Vaal Waterfront Western Zambezi""".replace("Garden Route", "Garden-Route") \
    .replace("Gold Reef", "Gold-Reef").replace("Mountain View", "Mountain-View").replace("Table Bay", "Table-Bay").split()
PLACES = [p.replace("-", " ") for p in PLACES]
ADJECTIVES = """Allied Apex Bright Capital Central Classic Crown Delta Diamond Eagle Elite Express First
Golden Grand Harvest Heritage Imperial Liberty Metro Modern National Pioneer Premier Prime Pro Quality
Rapid Royal Silver Smart Star Sterling Summit Super Trust United Unity Victory""".split()
TRADES = """Auto Repairs|Bakery|Builders|Butchery|Catering|Clinic|Construction|Consulting|Dental
Practice|Electrical|Engineering|Estates|Farming|Fitness|Freight|Guest House|Hardware|Holdings|Hotel|
Industries|Joinery|Laboratories|Logistics|Manufacturing|Medical Centre|Mining Supplies|Motors|
Pharmacy|Plumbing|Printers|Properties|Restaurant|Security|Spares|Steel|Supermarket|Textiles|Timber|
Tours|Trading|Transport|Traders|Vet Clinic|Wholesalers|Workshop""".replace("\n", "").split("|")
FORMS = ["(Pty) Ltd", "(Pty) Ltd", "CC", "", "", "Inc", "& Sons", "Group"]
SUPPLIER_TRADES = ["Wholesalers", "Distributors", "Manufacturing", "Imports", "Paper Mills",
                   "Industrial Supplies", "Packaging", "Furniture Makers", "Electronics",
                   "Chemicals", "Freight", "Office Products"]
STREETS = """Acacia Beach Church Commissioner Dorp Eloff Fox Hill Jan Smuts Jacaranda Kerk Long
Loop Main Marine Market Nelson Mandela Oak Park Pine Plein Pretorius Protea Rivonia Station Strand
Victoria Voortrekker West Willow""".replace("Jan Smuts", "Jan-Smuts").replace("Nelson Mandela", "Nelson-Mandela").split()
STREETS = [s.replace("-", " ") for s in STREETS]
STREET_KINDS = ["Street", "Road", "Avenue", "Drive", "Lane", "Crescent"]
# city, province, postal code prefix, dialling code
CITIES = [("Johannesburg", "Gauteng", "20", "011"), ("Pretoria", "Gauteng", "00", "012"),
          ("Cape Town", "Western Cape", "80", "021"), ("Durban", "KwaZulu-Natal", "40", "031"),
          ("Port Elizabeth", "Eastern Cape", "60", "041"), ("Bloemfontein", "Free State", "93", "051"),
          ("Polokwane", "Limpopo", "07", "015"), ("Nelspruit", "Mpumalanga", "12", "013"),
          ("Kimberley", "Northern Cape", "83", "053"), ("Rustenburg", "North West", "03", "014"),
          ("East London", "Eastern Cape", "52", "043"), ("Pietermaritzburg", "KwaZulu-Natal", "32", "033"),
          ("George", "Western Cape", "65", "044"), ("Stellenbosch", "Western Cape", "76", "021"),
          ("Boksburg", "Gauteng", "14", "011"), ("Bellville", "Western Cape", "75", "021")]
SUBURBS = ["Central", "Industria", "Northcliff", "Parkview", "Westville", "Hillcrest", "Lynnwood",
           "Rosebank", "Observatory", "Greenpoint", "Summerstrand", "Bryanston", "Brooklyn",
           "Glenwood", "Fairview", "Kenilworth"]
# category: product nouns
PRODUCTS = {
    "001": ["Ballpoint Pen", "Gel Pen", "Highlighter", "Notebook A5", "Stapler", "Staples 26/6",
            "Paper Clips", "Envelope DL", "File Folder", "Lever Arch File", "Sticky Notes",
            "Correction Tape", "Desk Organiser", "Pencil HB", "Marker Permanent"],
    "002": ["Toner Cartridge", "Ink Cartridge", "Drum Unit", "Photo Paper", "Label Roll",
            "Laminating Pouch", "Binding Comb", "Printer Ribbon"],
    "003": ["Office Chair", "Visitor Chair", "Filing Cabinet", "Bookcase", "Meeting Table",
            "Pedestal 3 Drawer", "Reception Counter", "Steel Cupboard"],
    "004": ["Laptop", "Desktop PC", "Monitor 24in", "Keyboard", "Mouse Wireless", "Docking Station",
            "External Drive 2TB", "USB Flash Drive 64GB", "Tablet 10in", "UPS 1000VA"],
    "005": ["Network Switch 24 Port", "Wireless Router", "Access Point", "Patch Panel",
            "Network Cabinet 9U", "Fibre Patch Lead"],
    "006": ["HDMI Cable", "Network Cable Cat6", "Extension Lead", "USB-C Cable", "Power Cord",
            "VGA Cable", "Audio Cable"],
    "007": ["Hex Bolt M8", "Hex Nut M10", "Washer Flat M12", "Wood Screw 4x40", "Hinge Brass",
            "Padlock 50mm", "Cable Ties", "Wall Plug 8mm", "Chain Galvanised"],
    "008": ["Cordless Drill", "Angle Grinder", "Hammer Claw", "Screwdriver Set", "Spanner Set",
            "Measuring Tape 5m", "Spirit Level", "Socket Set", "Pliers Combination"],
    "009": ["Floor Cleaner 5L", "Hand Soap 5L", "Refuse Bags", "Mop Complete", "Paper Towel Roll",
            "Toilet Paper 48 Pack", "Dishwashing Liquid 5L", "Bleach 5L"],
    "010": ["Safety Boots", "Hard Hat", "Safety Glasses", "Hi-Vis Vest", "Ear Plugs Box",
            "Gloves Leather", "Dust Mask FFP2", "First Aid Kit", "Fire Extinguisher 4.5kg"],
    "011": ["Installation", "Call-out Fee", "Maintenance Contract", "Training Session",
            "Consulting Hour"],
    "012": ["LED Bulb 9W", "LED Panel 600x600", "Plug Top", "Circuit Breaker 20A", "Wall Socket Double",
            "Cable Surface 2.5mm", "Isolator Switch", "Light Switch"],
}
VARIANTS = ["Black", "Blue", "Red", "Green", "White", "Grey", "Small", "Medium", "Large", "Heavy Duty",
            "Standard", "Premium", "Economy", "Pack of 10", "Box of 50", "Single", "Twin Pack",
            "Bulk", "Compact", "Pro"]
UNITS = {"001": "EACH", "002": "EACH", "003": "EACH", "004": "EACH", "005": "EACH", "006": "EACH",
         "007": "BOX", "008": "EACH", "009": "EACH", "010": "EACH", "011": "HOUR", "012": "EACH"}
COST_RANGE = {"001": (4, 120), "002": (60, 1400), "003": (450, 6500), "004": (180, 16000),
              "005": (250, 9000), "006": (15, 250), "007": (8, 180), "008": (45, 2600),
              "009": (12, 260), "010": (18, 950), "011": (180, 650), "012": (12, 480)}
BRANDS = ["Acura", "Brenton", "Castell", "Dynamo", "Everton", "Fortis", "Granite", "Helix", "Ironclad",
          "Jupiter", "Kestrel", "Lumen", "Mercury", "Nova", "Orion"]
LEDGER_ACCOUNTS = [("1000000", "Sales", 1), ("1050000", "Sales - Services", 1),
                   ("1100000", "Sales - Export", 2), ("1500000", "Cost of Sales", 0),
                   ("2000000", "Opening Stock", 0), ("2050000", "Purchases", 1),
                   ("2100000", "Closing Stock", 0), ("2500000", "Other Income", 1),
                   ("2550000", "Interest Received", 3), ("3000000", "Accounting Fees", 1),
                   ("3050000", "Advertising", 1), ("3100000", "Bank Charges", 3),
                   ("3150000", "Computer Expenses", 1), ("3200000", "Delivery Expenses", 1),
                   ("3250000", "Electricity and Water", 1), ("3300000", "Insurance", 3),
                   ("3350000", "Motor Vehicle Expenses", 1), ("3400000", "Rent Paid", 1),
                   ("3450000", "Repairs and Maintenance", 1), ("3500000", "Salaries and Wages", 0),
                   ("3550000", "Stationery", 1), ("3600000", "Telephone", 1),
                   ("3650000", "Travel", 1), ("8400000", "Bank", 0), ("8450000", "Petty Cash", 0),
                   ("9500000", "VAT Control", 0)]
JOBS = ["Head office refurbishment", "School furniture tender", "Mine safety contract",
        "Hospital IT roll-out", "Municipal stationery tender", "Warehouse racking",
        "Branch network upgrade", "Hotel renovation", "Call centre fit-out", "Retail store opening",
        "Farm equipment supply", "University laboratory", "Clinic supplies", "Port security upgrade",
        "Office relocation"]
MESSAGES = ["Thank you for your business", "Goods remain our property",
            "Please quote the invoice number", "E&OE", "Delivery within 3 working days",
            "Prices valid for 30 days", "Banking details on request", ""]
COMMENTS = ["Delivered per courier", "Customer to collect", "Back order to follow",
            "Installed on site", "Price as agreed with buyer", "Partial delivery"]

# The first invoice of the books (IN000001), whatever the date: Bright Star Trading's, with these
# lines (item, quantity).
FIRST_INVOICE_CUSTOMER = "BRI001"
FIRST_INVOICE_LINES = [("LAPTOP-15", 3.0), ("CABLE-HDMI", 3.0), ("SRV-HOUR", 2.0)]

# document types: prefix of the number, account kind
DOC_PREFIX = {1: "QU", 2: "SO", 3: "IN", 4: "CR", 5: "DN", 6: "PO", 7: "GR", 8: "PI", 9: "SR",
              10: "PD", 11: "IJ", 12: "MF", 13: "MC", 14: "UF", 15: "UC", 16: "CV", 17: "MK",
              18: "ML", 19: "MO", 20: "UK", 21: "UL", 22: "UO"}
# posted document type mix (types 1-22) by share of documents
DOC_MIX = [(1, 9), (2, 9), (3, 52), (4, 5), (5, 1), (6, 5), (7, 5), (8, 5), (9, 0.6), (10, 0.3),
           (11, 1.5), (12, 0.4), (13, 0.4), (14, 0.1), (15, 0.1), (16, 0.5), (17, 0.1), (18, 0.1),
           (19, 0.1), (20, 0.05), (21, 0.05), (22, 0.05)]


def r2(x):
    """Rounds half away from zero to 2 decimals, as the books do."""
    return float(f"{x + (1e-9 if x >= 0 else -1e-9):.2f}")


class Generator:
    def __init__(self, db, customers, seed, today):
        self.db = db
        self.rng = random.Random(seed)
        self.today = today
        self.year = today.year
        self.ncust = max(customers, len(FIXED_CUSTOMERS))
        self.nitems = min(20000, max(60, self.ncust // 5))
        self.nlines = min(1_000_000, max(3000, self.ncust * 10))
        self.nsupp = max(len(FIXED_SUPPLIERS) + 5, min(2000, self.ncust // 50))
        self.nsalesmen = min(30, len(SALESMEN) + self.ncust // 5000)

        # periods 1-12 are the months of the current year; 13 is the year-end adjustment day
        self.per_start, self.per_end = [], []
        for m in range(1, 13):
            start = dt.date(self.year, m, 1)
            end = (dt.date(self.year + (m == 12), m % 12 + 1, 1) - dt.timedelta(days=1))
            self.per_start.append(start)
            self.per_end.append(end)
        self.per_start.append(dt.date(self.year, 12, 31))
        self.per_end.append(dt.date(self.year, 12, 31))
        self.current_period = today.month if today.year == self.year else 12
        self.first_day = dt.date(self.year - 1, 1, 1)

    # -- helpers ---------------------------------------------------------------------------------
    def insert(self, table, columns, rows):
        sql = "INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(columns), ", ".join("?" * len(columns)))
        self.db.executemany(sql, rows)

    def phone(self, area):
        return "%s %03d %04d" % (area, self.rng.randint(200, 999), self.rng.randint(0, 9999))

    def cell(self):
        return "0%d%d %03d %04d" % (self.rng.choice([6, 7, 8]), self.rng.randint(0, 9),
                                    self.rng.randint(100, 999), self.rng.randint(0, 9999))

    def guid(self):
        return "%032X" % self.rng.getrandbits(128)

    def person(self):
        return self.rng.choice(FIRST_NAMES), self.rng.choice(SURNAMES)

    def street_address(self, city=None):
        rng = self.rng
        c = city or rng.choice(CITIES)
        return [f"{rng.randint(1, 480)} {rng.choice(STREETS)} {rng.choice(STREET_KINDS)}",
                rng.choice(SUBURBS), c[0], c[1], "%s%02d" % (c[2], rng.randint(0, 99))]

    def postal_address(self, city):
        rng = self.rng
        return [f"P O Box {rng.randint(10, 99999)}", city[0], city[1], "%s%02d" % (city[2], rng.randint(0, 99)), ""]

    @staticmethod
    def domain(name):
        words = [w for w in "".join(ch if ch.isalnum() or ch == " " else " " for ch in name.lower()).split()
                 if w not in ("pty", "ltd", "cc", "inc", "sons", "group", "and", "the")]
        return "".join(words[:2]) or "mail"

    def period_of(self, d):
        """Period 1-12 of a date of the current year; None for last year's dates."""
        return d.month if d.year == self.year else None

    # -- the company ------------------------------------------------------------------------------
    def run(self):
        self.settings()
        self.lookups()
        self.make_items()
        self.make_customers()
        self.make_suppliers()
        self.make_documents()
        self.write_customers()
        self.write_suppliers()
        self.write_items()
        self.write_discounts()

    def settings(self):
        rng = self.rng
        ledger = [COMPANY] + [d.isoformat() for d in self.per_start] + [d.isoformat() for d in self.per_end] \
            + [12, "01R  #,##0.00"]
        cols = ["CoName"] + ["PerStartThis%02d" % i for i in range(1, 14)] + \
               ["PerEndThis%02d" % i for i in range(1, 14)] + ["NumberPeriodsThis", "HomeCurrencyFormat"]
        self.insert("LedgerParameters", cols, [ledger])

        tax = [TAX_RATES.get(i, 0) for i in range(1, 100)]
        self.insert("TaxParameters", ["TaxPercent%02d" % i for i in range(1, 100)], [tax])

        cols = ["DefaultTerms01", "DefaultPayTerms01", "DefaultDiscount", "DefaultOpenItem01",
                "DfltMonthorDay01", "DefaultIncExc01", "DefaultCreditLimit", "DefaultIntAfter",
                "DefaultPriceRegime", "DefaultAgedMess01", "DfltStatPrntE01", "DfltDocPrntEm01",
                "Freight01", "Ship01", "UseGrn"]
        vals = [0, 3, 0, 1, 0, 0, 10000, 0, 1, 1, 1, 1, "Road", "Courier", 1]
        for prefix, titles in (("DrUserDefDesc", ["Industry", "Region", "Source", "Rating", "Web site"]),
                               ("CrUserDefDesc", ["Supplier type", "Region", "BEE level", "Rating", "Web site"])):
            cols += ["%s%02d" % (prefix, i) for i in range(1, 6)]
            vals += titles
        for i in range(1, 100):
            days, pct, sdays, kind = TERMS.get(i, (0, 0, 0, "I"))
            cols += ["PTermDays%02d" % i, "TermPercent%02d" % i, "TermDays%02d" % i, "TermInvPer%02d" % i]
            vals += [days, pct, sdays, kind]
        self.insert("CustSuppParameters", cols, [vals])

        cols = ["RegimeDesc%02d" % i for i in range(1, 11)] + ["InvDesc%02d" % i for i in range(1, 5)] + \
               ["UserDefDesc%02d" % i for i in range(1, 7)] + ["QtyDecimals", "SellDecimals", "CostDecimals"]
        vals = PRICE_LISTS + ["Quotation", "Sales Order", "Tax Invoice", "Credit Note"] + \
            ["Brand", "Colour", "Warranty", "Length (mm)", "Width (mm)", "Height (mm)"] + [2, 2, 2]
        self.insert("InventoryParameters", cols, [vals])

        rates = []
        self.rates = {0: [1.0] * 13}
        for code, desc, method, rate, symbol in CURRENCIES:
            series, r = [], rate
            for _ in range(13):
                series.append(round(r, 4))
                r *= 1 + rng.uniform(-0.025, 0.03)
            self.rates[code] = series
            rates.append([code, desc, method] + series + ["01" + symbol.ljust(3) + "#,##0.00"])
        self.entry_method = {c[0]: c[2] for c in CURRENCIES}
        self.insert("CurrencyFile", ["CurrCode", "CurrDesc", "EntryMethod"] +
                    ["RateThis%02d" % i for i in range(1, 14)] + ["FieldFormat"], rates)

    def lookups(self):
        rng = self.rng
        self.insert("CustomerCategories", ["CCCode", "CCDesc"], CUSTOMER_CATEGORIES)
        self.insert("SupplierCategories", ["SCCode", "SCDesc"], SUPPLIER_CATEGORIES)
        self.insert("InventoryCategory", ["ICCode", "ICDesc"], ITEM_CATEGORIES)
        self.insert("InventoryGroups", ["InvGroup", "Description"], ITEM_GROUPS)
        self.insert("MultiStore", ["StoreCode", "Description"], STORES)
        self.insert("LedgerMaster", ["AccNumber", "AccDesc", "TaxType"], LEDGER_ACCOUNTS)
        self.jobs = [("JOB%03d" % (i + 1), j) for i, j in enumerate(JOBS)]
        self.insert("CostCodes", ["JobCode", "JCDesc"], self.jobs)

        salesmen = list(SALESMEN)
        while len(salesmen) < self.nsalesmen:
            f, s = self.person()
            salesmen.append(("S%02d" % (len(salesmen) + 1), f"{f} {s}"))
        self.salesmen = [s[0] for s in salesmen]
        self.insert("SalesmanMaster", ["Code", "Description", "Blocked"],
                    [(c, d, 1 if i == len(salesmen) - 1 and i >= 3 else 0) for i, (c, d) in enumerate(salesmen)])

        # users 1-4 are the CRM demo users; type 1 uses its own store, other types a group (type + 199)
        users = [(1, "System Administrator", 1, MAIN_STORE), (2, "Sales User", 2, "002"),
                 (3, "Service User", 3, "003"), (4, "Disabled User", 1, MAIN_STORE),
                 (5, "Warehouse Clerk", 200, "003"), (6, "Debtors Clerk", 1, MAIN_STORE),
                 (7, "Creditors Clerk", 201, MAIN_STORE), (8, "Branch Manager Durban", 1, "002")]
        self.insert("AccountUser", ["ID", "Description", "TypeOfUser", "DefaultStoreCode"], users)
        self.insert("UserGroups", ["GroupID", "DefaultStore"], [(200, MAIN_STORE), (201, "002"), (202, "")])
        del rng

    # -- items ------------------------------------------------------------------------------------
    def make_items(self):
        rng = self.rng
        items = []      # dicts
        used = set()
        for code, desc, cat, unit, cost, tax, stock in FIXED_ITEMS:
            items.append(dict(code=code, desc=desc, cat=cat, unit=unit, cost=cost, tax=tax, stock=stock))
            used.add(code)
        cats = [c for c, _ in ITEM_CATEGORIES]
        counter = {}
        while len(items) < self.nitems:
            cat = rng.choice(cats)
            noun = rng.choice(PRODUCTS[cat])
            variant = rng.choice(VARIANTS)
            brand = rng.choice(BRANDS)
            desc = f"{brand} {noun} {variant}"[:40]
            stem = "".join(ch for ch in noun.upper() if ch.isalnum())[:5]
            n = counter.get(stem, 0) + 1
            counter[stem] = n
            code = "%s-%05d" % (stem, n)
            if code in used:
                continue
            used.add(code)
            lo, hi = COST_RANGE[cat]
            cost = round(lo * (hi / lo) ** rng.random(), 2)
            items.append(dict(code=code, desc=desc, cat=cat, unit=UNITS[cat], cost=cost,
                              tax=2 if rng.random() < 0.04 else 1, stock=cat != "011", brand=brand,
                              variant=variant))
        for it in items:
            it["markup"] = rng.uniform(1.25, 1.75)
            it["price"] = r2(it["cost"] * it["markup"])
            it["group"] = "006" if not it["stock"] else rng.choice(["001", "001", "002", "003", "004", "005"])
            it["stores"] = [MAIN_STORE] + (["002"] if rng.random() < 0.35 else []) + (["003"] if rng.random() < 0.2 else [])
        for code in ("PAPER-A4", "PEN-BLUE", "TONER-12A", "CHAIR-EXEC", "CABLE-HDMI", "LAPTOP-15"):
            it = next(i for i in items if i["code"] == code)
            it["stores"] = [MAIN_STORE, "002", "003"]
        self.items = items
        self.item_index = {it["code"]: i for i, it in enumerate(items)}
        # movements per (item, store): 26 periods (last year 0-12, this year 13-25) x buy/adjust/sell
        self.moves = {}
        self.unposted = {}

    # -- accounts ---------------------------------------------------------------------------------
    def company_name(self):
        rng = self.rng
        k = rng.random()
        if k < 0.3:
            name = f"{rng.choice(SURNAMES)} {rng.choice(TRADES)}"
        elif k < 0.55:
            name = f"{rng.choice(PLACES)} {rng.choice(TRADES)}"
        elif k < 0.8:
            name = f"{rng.choice(ADJECTIVES)} {rng.choice(TRADES)}"
        elif k < 0.9:
            name = f"{rng.choice(SURNAMES)} and {rng.choice(SURNAMES)}"
        else:
            name = f"{rng.choice(SURNAMES)} {rng.choice(ADJECTIVES)} {rng.choice(TRADES)}"
        form = rng.choice(FORMS)
        return (name + (" " + form if form else ""))[:40]

    def new_code(self, name, used, counters):
        letters = "".join(ch for ch in name.upper() if "A" <= ch <= "Z")
        stem = (letters + "XXX")[:3]
        while True:
            n = counters.get(stem, 0) + 1
            if n > 999:
                stem = "".join(self.rng.choice("ABCDEFGHIJKLMNOPRSTVW") for _ in range(3))
                continue
            counters[stem] = n
            code = "%s%03d" % (stem, n)
            if code not in used:
                used.add(code)
                return code

    def make_customers(self):
        rng = self.rng
        used = {c[0] for c in FIXED_CUSTOMERS} | {s[0] for s in FIXED_SUPPLIERS}
        counters = {}
        custs = []
        # The own address's salesman of each fixed customer, as the CRM demo's REPCUSTOMERS has them
        # (the customers of S02 are sales1's under its access mode).
        fixed_salesmen = ["S01", "S02", "S02", "S03", "S02", "S03", "S01", "S02", "S02", "S02"]
        for i, (code, name, street, town) in enumerate(FIXED_CUSTOMERS):
            city = next((c for c in CITIES if c[0] == town), CITIES[0])
            custs.append(self.customer(code, name, city, fixed_salesmen[i], street))
        while len(custs) < self.ncust:
            name = self.company_name()
            code = self.new_code(name, used, counters)
            custs.append(self.customer(code, name, rng.choice(CITIES), rng.choice(self.salesmen)))
        self.customers = custs
        self.used_codes = used
        self.code_counters = counters

    def customer(self, code, name, city, salesman, street=None):
        rng = self.rng
        foreign = rng.random() < 0.05 and code not in ("ABE001", "BRI001", "JOH001", "OBR001")
        currency = rng.choice([1, 2, 3, 4]) if foreign else 0
        category = 8 if foreign else rng.choice([1, 1, 2, 2, 3, 3, 3, 4, 5, 6, 7])
        first, last = self.person()
        dom = self.domain(name)
        addr = self.street_address(city)
        if street:
            addr[0] = f"{rng.randint(1, 300)} {street}"
        contacts = [(OWN_ADDRESS, first, last, addr)]
        for k in range(rng.choice([0, 0, 1, 1, 2, 3])):
            f2, l2 = self.person()
            contacts.append(("%03d" % (k + 1), f2, l2, self.street_address(city if rng.random() < 0.7 else None)))
        override = 1 if currency else (2 if rng.random() < 0.01 else 0)
        return dict(
            code=code, name=name, city=city, salesman=salesman, currency=currency, category=category,
            blocked=2 if rng.random() < 0.005 else (1 if rng.random() < 0.02 else 0),
            post=self.postal_address(city) if rng.random() < 0.6 else addr,
            tax=2 if override else 1, override=override,
            exempt=("4%09d" % rng.randint(0, 999999999)) if rng.random() < 0.7 else "",
            incexc="1" if rng.random() < 0.15 else "0",
            payterms=rng.choice([1, 3, 3, 3, 4, 4, 5, 30, 60]), settle=rng.choice([0, 0, 0, 0, 2, 3]),
            discount=rng.choice([0, 0, 0, 0, 0, 250, 500, 500, 1000]),
            regime=rng.choice([1, 1, 1, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0]) if not foreign else 5,
            limit=rng.choice([5000, 10000, 10000, 20000, 25000, 50000, 100000, 250000]),
            contacts=contacts, domain=dom, created=self.first_day - dt.timedelta(days=rng.randint(30, 3650)),
            tel=self.phone(city[3]), fax=self.phone(city[3]) if rng.random() < 0.5 else "",
            freight=rng.choice(["Road", "Road", "Collect", "Courier", "Rail"]),
            ship=rng.choice(["Courier", "Own transport", "Collect", "Road freight"]),
            weight=25.0 if code in FIXED_CUSTOMER_CODES else rng.paretovariate(1.3),
            slow=rng.random() < 0.12,
            sales=[0.0] * 26, sales_incl=[0.0] * 26, fsales_incl=[0.0] * 26,
        )

    def make_suppliers(self):
        rng = self.rng
        supps = []
        for code, name in FIXED_SUPPLIERS:
            supps.append(self.supplier(code, name))
        while len(supps) < self.nsupp:
            name = f"{rng.choice(SURNAMES + PLACES + ADJECTIVES)} {rng.choice(SUPPLIER_TRADES)}"
            name = (name + " " + rng.choice(["(Pty) Ltd", "CC", ""])).strip()
            code = self.new_code(name, self.used_codes, self.code_counters)
            supps.append(self.supplier(code, name))
        self.suppliers = supps

    def supplier(self, code, name):
        rng = self.rng
        currency = 1 if rng.random() < 0.08 else 0
        city = rng.choice(CITIES)
        first, last = self.person()
        return dict(code=code, name=name[:40], city=city, currency=currency, first=first, last=last,
                    category=2 if currency else rng.choice([1, 1, 3, 3, 4, 5]),
                    addr=self.street_address(city), post=self.postal_address(city),
                    domain=self.domain(name), payterms=rng.choice([3, 4, 5, 30]),
                    weight=25.0 if code in FIXED_SUPPLIER_CODES else rng.paretovariate(1.5),
                    sales=[0.0] * 26, sales_incl=[0.0] * 26)

    # -- documents ----------------------------------------------------------------------------------
    def doc_date(self, posted):
        rng = self.rng
        if posted:
            span = (self.today - self.first_day).days
            # business grows a little: later dates a bit more likely
            d = self.first_day + dt.timedelta(days=int(span * rng.random() ** 0.85))
        else:
            d = self.today - dt.timedelta(days=int(rng.random() * 35))
        if d.weekday() == 6:
            d -= dt.timedelta(days=1)
        return max(d, self.first_day)

    def fixed_documents(self):
        """The documents of the fixed accounts, the same on every day: one of every type posted on
        the first day of the books (so each is number 000001 of its type; the invoice is the first
        invoice's) and one of every type not posted in the last week; Aberdeen Office Supplies also
        has an invoice in the middle of last year and one in the last ten days of this year.
        Gives (type, posted, date, index of the fixed account, lines or None)."""
        n = len(FIXED_CUSTOMERS)
        first = next(i for i, c in enumerate(FIXED_CUSTOMERS) if c[0] == FIRST_INVOICE_CUSTOMER)
        docs = []
        for k in range(22):
            t = k + 1
            docs.append((t, True, self.first_day, first if t == 3 else k % n, FIRST_INVOICE_LINES if t == 3 else None))
        for k in range(22):
            docs.append((k + 1, False, self.today - dt.timedelta(days=1 + k % 7), (22 + k) % n, None))
        this_year = max(dt.date(self.year, 1, 1), self.today - dt.timedelta(days=10))
        docs.append((3, True, dt.date(self.year - 1, 6, 15), 0, None))
        docs.append((3, True, this_year, 0, None))
        return docs

    def make_documents(self):
        rng = self.rng
        avg_lines = 4.2
        ndocs = max(200, int(self.nlines / avg_lines))
        types = [t for t, _ in DOC_MIX]
        cum = list(accumulate(w for _, w in DOC_MIX))
        # the documents of the fixed accounts, then the mix; each document draws its contents from a
        # generator of its own, so what a document holds does not depend on the dates around it
        doc_types = self.fixed_documents()
        drawn = rng.choices(types, cum_weights=cum, k=max(0, ndocs - len(doc_types)))
        for t in drawn:
            posted = rng.random() >= (0.25 if t == 2 else 0.04)
            doc_types.append((t, posted, None, None, None))
        doc_types = [(t, p, d or self.doc_date(p), k, lines, rng.getrandbits(64)) for t, p, d, k, lines in doc_types]
        # number in date order per base type, as the books would have issued them; on a day the
        # fixed accounts' documents come first
        doc_types.sort(key=lambda x: (x[2], x[3] is None))

        cust_cum = list(accumulate(c["weight"] for c in self.customers))
        supp_cum = list(accumulate(s["weight"] for s in self.suppliers))
        item_w = [25.0 if i < len(FIXED_ITEMS) else rng.paretovariate(1.2) for i in range(len(self.items))]
        stock_items = [i for i, it in enumerate(self.items) if it["stock"]]
        item_cum = list(accumulate(item_w))
        stock_cum = list(accumulate(item_w[i] for i in stock_items))
        total_c, total_s, total_i, total_st = cust_cum[-1], supp_cum[-1], item_cum[-1], stock_cum[-1]
        customers, suppliers, items = self.customers, self.suppliers, self.items
        counters = {t: 0 for t in DOC_PREFIX}

        headers, lines, taxrows, userdesc = [], [], [], []
        for t, posted, date, fixed, fixed_lines, seed in doc_types:
            rng = random.Random(seed)
            rnd = rng.random
            counters[t] += 1
            number = "%s%06d" % (DOC_PREFIX[t], counters[t])
            dtype = t if posted else t + 100
            pidx = (date.year - self.year + 1) * 13 + date.month - 1   # 0-12 last year, 13-25 this year
            period = date.month
            acct, supp, cust = "", None, None
            if t <= 5:
                # the first documents of each type belong to the fixed accounts
                cust = customers[fixed] if fixed is not None else customers[bisect_left(cust_cum, rnd() * total_c)]
                acct = cust["code"]
                currency = cust["currency"]
            elif t <= 10:
                supp = suppliers[0] if fixed is not None else suppliers[bisect_left(supp_cum, rnd() * total_s)]
                acct = supp["code"]
                currency = supp["currency"]
            else:
                currency = 0
            rate = self.rates[currency][period - 1] if date.year == self.year else self.rates[currency][0]
            method = self.entry_method.get(currency, "\x01")

            nl = 1 + int(rng.expovariate(1 / (avg_lines - 0.5)))
            nl = len(fixed_lines) if fixed_lines else min(nl, 40)
            if t in (16, 17, 18, 19, 20, 21, 22):
                nl = min(nl, 3)
            total = tax_total = ftotal = ftax_total = 0.0
            store = MAIN_STORE if rnd() < 0.8 else ("002" if rnd() < 0.6 else "003")
            link = 0
            discpct = (cust["discount"] / 100.0) if cust else 0.0
            regime = (cust["regime"] or 1) if cust else 1
            if currency:
                conv = (lambda v: r2(v / rate)) if method != NUL else (lambda v: r2(v * rate))
            else:
                conv = r2
            for n in range(nl):
                link += 1
                if fixed_lines:
                    it = items[self.item_index[fixed_lines[n][0]]]
                elif t in (11, 12, 13, 14, 15, 16) or t >= 6 and t <= 10:
                    it = items[stock_items[bisect_left(stock_cum, rnd() * total_st)]]
                else:
                    it = items[bisect_left(item_cum, rnd() * total_i)]
                if store not in it["stores"]:
                    lstore = MAIN_STORE
                else:
                    lstore = store
                qty = float(1 + int(rng.expovariate(0.25)))
                if it["unit"] == "HOUR":
                    qty = float(rng.choice([1, 1, 2, 3, 4, 8]))
                elif 6 <= t <= 8:
                    qty *= rng.choice([5, 10, 10, 20])      # bought in bulk
                if fixed_lines:
                    qty = fixed_lines[n][1]
                if t <= 5:
                    unit = r2(it["price"] * PRICE_FACTORS[regime - 1])
                    cost = it["cost"]
                    taxcode = cust["tax"] if cust["override"] else it["tax"]
                else:
                    unit = it["cost"]
                    cost = it["cost"]
                    taxcode = it["tax"] if t <= 10 else 0
                ldisc = discpct if (discpct and rnd() < 0.6) else 0.0
                net = r2(qty * unit * (1 - ldisc / 100.0))
                tax = r2(net * TAX_RATES.get(taxcode, 0) / 10000.0)
                fnet, ftax, funit = conv(net), conv(tax), conv(unit)
                incl = r2(unit * (1 + TAX_RATES.get(taxcode, 0) / 10000.0))
                qtyleft = 0.0
                if dtype == 102:
                    qtyleft = qty if rnd() < 0.7 else float(max(1, int(qty // 2)))
                elif dtype in (101, 106):
                    qtyleft = qty
                lines.append((dtype, number, link, it["code"], acct, 4, date.isoformat(), it["desc"],
                              it["unit"], qty, qtyleft, unit, net, fnet, cost, funit, ftax, incl,
                              conv(incl), taxcode, 1 if ldisc else 0, ldisc, lstore))
                total += net
                tax_total += tax
                ftotal += fnet
                ftax_total += ftax
                self.stock_move(it, lstore, dtype, qty, pidx, net, date, rng)
            if rnd() < 0.04:
                link += 1
                lines.append((dtype, number, link, "'", acct, 7, date.isoformat(), rng.choice(COMMENTS),
                              "", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0.0, MAIN_STORE))
            total, tax_total, ftotal, ftax_total = r2(total), r2(tax_total), r2(ftotal), r2(ftax_total)

            if cust:
                contact = cust["contacts"][0]
                deladdr = contact[3]
                tel, fax, cname = cust.get("tel", ""), cust.get("fax", ""), f"{contact[1]} {contact[2]}"[:16]
                salesman, terms, order = cust["salesman"], cust["settle"], (
                    "PO%06d" % rng.randint(1000, 999999) if rnd() < 0.7 else "")
                if posted and t in (3, 4, 5):
                    sign = -1.0 if t == 4 else 1.0
                    cust["sales"][pidx] += sign * total
                    cust["sales_incl"][pidx] += sign * (total + tax_total)
                    cust["fsales_incl"][pidx] += sign * (ftotal + ftax_total)
                if t in (3, 4, 5):
                    taxrows.append((dtype, number, cust["name"], *cust["post"], cust["exempt"]))
            elif supp:
                deladdr = STORES_ADDRESS
                tel, fax, cname = "", "", f"{supp['first']} {supp['last']}"[:16]
                salesman, terms, order = "", 0, ("INV%05d" % rng.randint(100, 99999)) if t in (7, 8) else ""
                if posted and t in (8, 9, 10):
                    sign = -1.0 if t == 9 else 1.0
                    supp["sales"][pidx] += sign * total
                    supp["sales_incl"][pidx] += sign * (total + tax_total)
            else:
                deladdr = STORES_ADDRESS
                tel = fax = cname = salesman = order = ""
                terms = 0
            closing = (date + dt.timedelta(days=30)).isoformat() if t in (1, 2, 6) else None
            msg = rng.choice(MESSAGES) if t <= 5 else ""
            headers.append((dtype, number, acct, date.isoformat(), order, salesman,
                            self.jobs[rng.randrange(len(self.jobs))][0] if rnd() < 0.05 else "",
                            closing, rate if currency else 1.0, total, tax_total, ftotal, ftax_total,
                            terms, currency, rng.choice([1, 1, 2, 3, 6, 7]), period,
                            1 if posted and rnd() < 0.8 else 0, 0, msg, "", "",
                            *deladdr, tel, fax, cname, cust["freight"] if cust else "",
                            cust["ship"] if cust else "", 0.0, 0.0))
            if rnd() < 0.15:
                userdesc.append((dtype, number, "DN%06d" % rng.randint(1, 999999),
                                 rng.choice(["Driver: " + rng.choice(FIRST_NAMES), "Collected", "Courier"]),
                                 rng.choice(["", "Signed", "Checked"]),
                                 (date + dt.timedelta(days=rng.randint(0, 5))).isoformat(), None, None))

        self.insert("HistoryHeader", HEADER_COLUMNS, headers)
        del headers
        self.insert("HistoryLines", LINE_COLUMNS, lines)
        self.line_count = len(lines)
        del lines
        self.insert("HISTORYTAX", ["DocumentType", "DocumentNumber", "Description"] +
                    ["Address%02d" % i for i in range(1, 6)] + ["ExemptRef"], taxrows)
        self.insert("HISTORYUSERDESC", ["DocumentType", "DocumentNumber"] + ["UserDef%02d" % i for i in range(1, 4)] +
                    ["UserDefDate%02d" % i for i in range(1, 4)], userdesc)
        rows = [(k[0], k[1], r2(v)) for k, v in self.unposted.items() if v]
        self.insert("unposted", ["ItemCode", "StoreCode", "BatchQty"], rows)

    def stock_move(self, it, store, dtype, qty, pidx, net, date, rng):
        if not it["stock"]:
            return
        base = dtype % 100 if dtype > 100 else dtype
        if dtype > 100:
            sign = {3: -1, 5: -1, 9: -1, 4: 1, 7: 1, 11: 1}.get(base)
            if sign:
                key = (it["code"], store)
                self.unposted[key] = self.unposted.get(key, 0.0) + sign * qty
            return
        key = (it["code"], store)
        m = self.moves.get(key)
        if m is None:
            m = self.moves[key] = [[0.0] * 26, [0.0] * 26, [0.0] * 26, [0.0] * 26, [None, None]]
        buy, adjust, sell, amount, dates = m
        if base == 3 or base == 5:
            sell[pidx] += qty
            amount[pidx] += net
            dates[0] = date.isoformat()
        elif base == 4:
            sell[pidx] -= qty
            amount[pidx] -= net
        elif base == 7:
            buy[pidx] += qty
            dates[1] = (date.isoformat(), net / qty if qty else 0.0)
        elif base == 9:
            buy[pidx] -= qty
        elif base in (11, 12, 14):
            adjust[pidx] += qty
        elif base in (13, 15, 16):
            adjust[pidx] -= qty if base != 16 else qty * (1 if rng.random() < 0.5 else -1)

    # -- accounts, written with their totals --------------------------------------------------------
    def period_date(self, month, day):
        """A date of month index 0-23 (last year's January to this year's December)."""
        year, m = self.year - 1 + month // 12, month % 12 + 1
        last = (dt.date(year + (m == 12), m % 12 + 1, 1) - dt.timedelta(days=1)).day
        return min(dt.date(year, m, min(day, last)), self.today)

    def balances(self, incl, slow):
        """Movements per period (26 slots), ageing and last payment of an account that pays its
        invoices a month later (slow payers: two months later, and not all of it)."""
        months = incl[0:12] + incl[13:25]
        cm = 12 + self.current_period - 1
        lag, share = (2, 0.85) if slow else (1, 1.0)
        move, paid = [0.0] * 24, [0.0] * 24
        for p in range(cm + 1):
            paid[p] = months[p - lag] * share if p >= lag else 0.0
            move[p] = months[p] - paid[p]
        ageing = [0.0] * 5              # 120+ days, 90, 60, 30, current
        for p in range(cm + 1):
            out = months[p] - (months[p] * share if p + lag <= cm else 0.0)
            ageing[4 - min(cm - p, 4)] += out
        last = max((p for p in range(cm + 1) if paid[p] > 0), default=None)
        slots = move[0:12] + [0.0] + move[12:24] + [0.0]
        return slots, [r2(a) for a in ageing], last, (r2(paid[last]) if last is not None else 0.0)

    def credit_limit(self, c):
        """The account's limit, raised to cover its busiest month; a few accounts run over it."""
        busiest = max(c["sales_incl"])
        over = self.rng.random() < 0.05      # drawn for every account: the draws do not follow the dates
        if busiest <= 0 or over:
            return float(c["limit"])
        step = 5000 if busiest < 100000 else 50000
        return float(max(c["limit"], (int(busiest * 2) // step + 1) * step))

    def write_customers(self):
        rng = self.rng
        rows, addresses = [], []
        updated = (dt.datetime(self.today.year, self.today.month, self.today.day) -
                   dt.timedelta(days=1)).strftime("%Y-%m-%d %H:%M:%S")
        for c in self.customers:
            move, ageing, last_pay, last_amount = self.balances(c["sales_incl"], c["slow"])
            if c["currency"]:
                fmove, _, _, _ = self.balances(c["fsales_incl"], c["slow"])
            else:
                fmove = [0.0] * 26
            city = c["city"]
            tel, fax = c["tel"], c["fax"]
            last_date = self.period_date(last_pay, 25).isoformat() if last_pay is not None else None
            web = f"www.{c['domain']}.co.za"[:40]
            cname, csurname = (c["contacts"][0][1], c["contacts"][0][2]) if rng.random() < 0.1 else ("", "")
            row = [c["code"], c["name"], c["category"], c["blocked"], *c["post"], c["tax"], c["override"],
                   c["exempt"], c["incexc"], c["payterms"], c["settle"], c["discount"], c["regime"],
                   c["currency"], self.credit_limit(c), last_date, last_amount,
                   rng.choice(["Retail", "Manufacturing", "Services", "Mining", "Agriculture", "Government", "Hospitality"]),
                   city[1], rng.choice(["Referral", "Web site", "Trade show", "Cold call", "Walk-in"]),
                   rng.choice(["A", "B", "B", "C"]), web,
                   *[r2(v) for v in c["sales"][13:26]], *[r2(v) for v in c["sales"][0:13]],
                   *[r2(v) for v in move[13:26]], *[r2(v) for v in move[0:13]],
                   *[r2(v) for v in fmove[13:26]], *[r2(v) for v in fmove[0:13]],
                   *ageing,
                   1, 0, 1, rng.choice([1, 2]), rng.choice([1, 2]), 0, 1, -1, "N" * 13,
                   "ZA" if not c["currency"] else {1: "US", 2: "DE", 3: "GB", 4: "BW"}[c["currency"]],
                   "", "", cname, csurname, "",
                   rng.choice(["First Bank", "Union Bank", "Capital Savings", "Cape Mutual"]) if rng.random() < 0.4 else "",
                   "", "", "", "", "", c["freight"], c["ship"], NUL, NUL, updated, c["created"].isoformat(),
                   0, 1 if rng.random() < 0.9 else 0, self.guid()]
            rows.append(row)
            for code, first, last, addr in c["contacts"]:
                person = f"{first} {last}"
                mail = f"{first.lower()}.{last.lower().replace(' ', '')}@{c['domain']}.co.za"
                own = code == OWN_ADDRESS
                salesman = rng.choice([c["salesman"]] + self.salesmen[:3])
                if own or c["code"] in FIXED_OWN_SALESMAN_ONLY:
                    salesman = c["salesman"]
                elif c["code"] in FIXED_CUSTOMER_CODES:
                    salesman = FIXED_FURTHER_SALESMAN
                addresses.append((c["code"], code, salesman,
                                  person[:16], tel if own else self.phone(city[3]), self.cell(),
                                  fax if own else "", mail, *addr, person[:16] if own else "", person[:16] if own else "",
                                  mail if own else "", (f"accounts@{c['domain']}.co.za") if own else ""))
        # No random numbers are drawn here, so the rest of the data stays as it was.
        have = {(a[0], a[1]) for a in addresses}
        salesmen = {c["code"]: c["salesman"] for c in self.customers}
        for code, deliv, person, tel, cell, fax, mail, addr in DEMO_CONTACT_ADDRESSES:
            if code in salesmen and (code, deliv) not in have:
                salesman = salesmen[code] if code in FIXED_OWN_SALESMAN_ONLY else FIXED_FURTHER_SALESMAN
                addresses.append((code, deliv, salesman, person[:16], tel, cell, fax, mail, *addr, "", "", "", ""))
        self.insert("CustomerMaster", CUSTOMER_COLUMNS, rows)
        self.insert("DeliveryAddresses", ["CustomerCode", "CustDelivCode", "SalesmanCode", "Contact", "Telephone",
                                          "Cell", "Fax", "Email"] + ["DelAddress%02d" % i for i in range(1, 6)] +
                    ["ContactDocs", "ContactStatement", "EmailDocs", "EmailStatement"], addresses)

    def write_suppliers(self):
        rng = self.rng
        rows = []
        for s in self.suppliers:
            move, _, last_pay, last_amount = self.balances(s["sales_incl"], False)
            tel = self.phone(s["city"][3])
            last_date = self.period_date(last_pay, 28).isoformat() if last_pay is not None else None
            rows.append([s["code"], s["name"], s["category"], 1 if rng.random() < 0.02 else 0, *s["post"],
                         *s["addr"], f"{s['first']} {s['last']}"[:16], tel, self.phone(s["city"][3]), self.cell(),
                         f"sales@{s['domain']}.co.za", 1, 0, "4%09d" % rng.randint(0, 999999999), "0",
                         s["payterms"], s["currency"], last_date, last_amount,
                         float(rng.choice([50000, 100000, 250000, 500000])),
                         rng.choice(["Manufacturer", "Importer", "Agent"]), s["city"][1],
                         rng.choice(["1", "2", "3", "4"]), rng.choice(["A", "B", "C"]), f"www.{s['domain']}.co.za",
                         *[r2(v) for v in move[13:26]], *[r2(v) for v in move[0:13]],
                         *[r2(v) for v in s["sales"][13:26]], *[r2(v) for v in s["sales"][0:13]]])
        self.insert("SupplierMaster", SUPPLIER_COLUMNS, rows)

    def write_items(self):
        rng = self.rng
        inv, trn = [], []
        for it in self.items:
            code = it["code"]
            ean = "600%09d" % rng.randint(0, 999999999)
            check = (10 - sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(ean)) % 10) % 10
            inv.append((code, it["desc"], it["cat"], it["unit"], it["tax"],
                        rng.choice([0, 1, 1, 3]) if it["stock"] else 0,
                        f"{code}.jpg" if rng.random() < 0.3 else "", 1 if rng.random() < 0.01 else 0,
                        ean + str(check) if it["stock"] else "",
                        "%04d.%02d" % (rng.randint(3900, 9600), rng.randint(0, 99)) if it["stock"] else "",
                        it.get("brand", "House brand"), it.get("variant", ""), rng.choice(["", "6 months", "12 months"]),
                        float(rng.randint(10, 2000)), float(rng.randint(10, 1000)), float(rng.randint(5, 900)),
                        round(rng.uniform(0.05, 35.0), 3) if it["stock"] else 0.0))
            for store in it["stores"]:
                m = self.moves.get((code, store))
                if m is None:
                    m = [[0.0] * 26, [0.0] * 26, [0.0] * 26, [0.0] * 26, [None, None]]
                buy, adjust, sell, amount, dates = m
                net = sum(buy) + sum(adjust) - sum(sell)
                reorder = float(rng.choice([0, 5, 10, 20, 50])) if it["stock"] else 0.0
                opening = float(max(0, int(-net + 0.999)) + int(reorder) + rng.randint(0, 40)) if it["stock"] else 0.0
                tax_factor = 1 + TAX_RATES[it["tax"]] / 10000.0
                sell_excl = [r2(it["price"] * f) for f in PRICE_FACTORS]
                if store != MAIN_STORE:
                    sell_excl = [r2(p * 1.02) for p in sell_excl]
                sell_incl = [r2(p * tax_factor) for p in sell_excl]
                special = (None, None, 0.0)
                if rng.random() < 0.06:
                    start = self.today + dt.timedelta(days=rng.randint(-60, 20))
                    special = (start.isoformat(), (start + dt.timedelta(days=rng.randint(7, 60))).isoformat(),
                               r2(sell_excl[0] * rng.uniform(0.8, 0.95)))
                costs = [r2(it["cost"] * (1 + 0.004 * min(p, self.current_period))) for p in range(1, 13)]
                costs.append(costs[self.current_period - 1])
                last_inv = dates[0]
                last_purch = (dates[1][0], r2(dates[1][1])) if dates[1] is not None else (None, 0.0)
                trn.append((code, store, it["group"], *sell_excl, *sell_incl, *special, *costs, last_inv,
                            last_purch[0], last_purch[1], reorder, reorder * 4 if reorder else 0.0, opening,
                            *buy[13:26], *adjust[13:26], *sell[13:26],
                            sum(buy[0:13]), sum(adjust[0:13]), sum(sell[0:13]),
                            *[r2(a) for a in amount[13:26]]))
        trn += self.user_store_rows(trn)
        self.insert("Inventory", INVENTORY_COLUMNS, inv)
        self.insert("MultiStoreTrn", STORE_COLUMNS, trn)

    def user_store_rows(self, trn):
        """Rows that give the demo users a price in their own store: every item at the main store's
        prices in the head office, and the fixed items in every store (branch prices 2% up, as the
        other branch rows). They hold no stock; no random numbers are drawn, so the rest of the books
        stay as they were for a seed."""
        col = {name: i for i, name in enumerate(STORE_COLUMNS)}
        prices = [col[c] for c in fam("SellExcl", 1, 10) + fam("SellIncl", 1, 10) + ["SpecialPriceExcl"]]
        stock = [col[c] for c in ["ReOrderLevel", "MaximumLevel", "OpeningQty", "QtyBuyLast", "QtyAdjustLast",
                                  "QtySellLast"] + fam("QtyBuyThis", 1, 13) + fam("QtyAdjustThis", 1, 13) +
                 fam("QtySellThis", 1, 13) + fam("AmtSellThis", 1, 13)]
        have = {(row[0], row[1]) for row in trn}
        fixed = {item[0] for item in FIXED_ITEMS}
        extra = []
        for row in trn:
            if row[1] != MAIN_STORE:
                continue
            for store in [HEAD_OFFICE] + (["002", "003"] if row[0] in fixed else []):
                if (row[0], store) in have:
                    continue
                copy = list(row)
                copy[col["StoreCode"]] = store
                factor = 1.0 if store == HEAD_OFFICE else 1.02
                for i in prices:
                    copy[i] = r2(copy[i] * factor)
                for i in stock:
                    copy[i] = 0.0
                extra.append(tuple(copy))
        return extra

    def write_discounts(self):
        rng = self.rng
        rows = {}
        today = self.today
        n = max(10, len(self.customers) // 10)
        for c in rng.sample(self.customers, min(n, len(self.customers))):
            for it in rng.sample(self.items, min(len(self.items), rng.randint(1, 3))):
                price = r2(it["price"] * rng.uniform(0.82, 0.95))
                if rng.random() < 0.5:
                    bands = (1.0, 10.0, 50.0, price, r2(price * 0.97), r2(price * 0.94))
                else:
                    bands = (1.0, 0.0, 0.0, price, 0.0, 0.0)
                exp = today + dt.timedelta(days=rng.randint(-90, 365))
                rows[(c["code"], it["code"])] = (c["code"], it["code"], exp.isoformat() + " 00:00:00", *bands)
        # category discounts: customer category (two digits) x item category, percentages
        for cc, _ in CUSTOMER_CATEGORIES:
            for ic, _ in ITEM_CATEGORIES:
                if rng.random() < 0.25:
                    pct = rng.choice([2.5, 5.0, 5.0, 7.5, 10.0])
                    rows[("~%02d" % cc, "~" + ic)] = ("~%02d" % cc, "~" + ic, None, 1.0, 0.0, 0.0, pct, 0.0, 0.0)
        # the fixed accounts always have one agreement each and a category discount
        rows[("ABE001", "PAPER-A4")] = ("ABE001", "PAPER-A4", (today + dt.timedelta(days=180)).isoformat() + " 00:00:00",
                                        1.0, 10.0, 0.0, 68.50, 65.00, 0.0)
        rows[("BRI001", "PEN-BLUE")] = ("BRI001", "PEN-BLUE", (today - dt.timedelta(days=30)).isoformat() + " 00:00:00",
                                        1.0, 0.0, 0.0, 72.00, 0.0, 0.0)
        self.insert("CustomerDiscount", ["CustomerCode", "ItemCode", "ExpDate", "Qty01", "Qty02", "Qty03",
                                         "Price01", "Price02", "Price03"],
                    [rows[k] for k in sorted(rows)])


FIXED_CUSTOMER_CODES = frozenset(c[0] for c in FIXED_CUSTOMERS)
FIXED_SUPPLIER_CODES = frozenset(s[0] for s in FIXED_SUPPLIERS)
STORES_ADDRESS = ["12 Meridian Park", "Industria West", "Johannesburg", "Gauteng", "2093"]

HEADER_COLUMNS = ["DocumentType", "DocumentNumber", "CustomerCode", "DocumentDate", "OrderNumber", "SalesmanCode",
                  "CostCode", "ClosingDate", "ExchangeRate", "Total", "TotalTax", "FCurrTotal", "FCurrTotalTax",
                  "Terms", "CurrencyCode", "UserID", "PPeriod", "invPrintStatus", "ExclIncl",
                  "Message01", "Message02", "Message03"] + ["DelAddress%02d" % i for i in range(1, 6)] + \
                 ["Telephone", "Fax", "Contact", "Freight01", "Ship", "ExtraCosts", "DiscountPercent"]
LINE_COLUMNS = ["DocumentType", "DocumentNumber", "LinkNum", "ItemCode", "CustomerCode", "SearchType", "DDate",
                "Description", "UnitUsed", "Qty", "QtyLeft", "UnitPrice", "DiscountAmount", "FCDiscountAmount",
                "CostPrice", "FCurrUnitPrice", "FCurrTaxAmount", "InclusivePrice", "FCurrInclPrice", "TaxType",
                "DiscountType", "DiscountPercentage", "MultiStore"]


def fam(prefix, a, b):
    return ["%s%02d" % (prefix, i) for i in range(a, b + 1)]


CUSTOMER_COLUMNS = ["CustomerCode", "CustomerDesc", "Category", "Blocked"] + fam("PostAddress", 1, 5) + \
    ["TaxCode", "OverRideTax", "ExemptRef", "IncExc", "PaymentTerms", "SettlementTerms", "Discount", "PriceRegime",
     "CurrencyCode", "CreditLimit", "LastCrDate", "LastCrAmount"] + fam("UserDefined", 1, 5) + \
    fam("SalesThis", 1, 13) + fam("SalesLast", 1, 13) + fam("BalanceThis", 1, 13) + fam("BalanceLast", 1, 13) + \
    fam("CurrBalanceThis", 1, 13) + fam("CurrBalanceLast", 1, 13) + fam("Ageing", 1, 5) + \
    ["OpenItem", "MonthOrDay", "UseAgedMessages", "StatPrintOrEmail", "DocPrintOrEmail", "BankType",
     "BankAccRelation", "InterestAfter", "InterestPer", "CountryCode", "LoyaltyProg", "LCardNumber", "CustName",
     "CustSurname", "CustID", "BankName", "BankBranch", "BankAccNumber", "ThirdPartyID", "PassportNumber",
     '"Password"', "Freight01", "Ship", "LinkWeb", "SoleProprietor", "UpdatedOn", "CreateDate", "CashAccount",
     "AcceptMail", "GUID"]
SUPPLIER_COLUMNS = ["SupplCode", "SupplDesc", "Category", "Blocked"] + fam("PostAddress", 1, 5) + \
    fam("DelAddress", 1, 5) + ["Contact", "Telephone", "Fax", "CellPhone", "Email", "TaxCode", "OverRideTax",
                               "ExemptRef", "IncExc", "PaymentTerms", "CurrencyCode", "LastCrDate",
                               "LastCrAmount", "CreditLimit"] + fam("UserDefined", 1, 5) + \
    fam("BalanceThis", 1, 13) + fam("BalanceLast", 1, 13) + fam("SalesThis", 1, 13) + fam("SalesLast", 1, 13)
INVENTORY_COLUMNS = ["ItemCode", "Description", "Category", "UnitSize", "SalesTaxType", "DiscountType", "Picture",
                     "Blocked", "BarCode", "CommodityCode"] + fam("UserDefText", 1, 3) + fam("UserDefNum", 1, 3) + \
    ["NettMass"]
STORE_COLUMNS = ["ItemCode", "StoreCode", "InvGroup"] + fam("SellExcl", 1, 10) + fam("SellIncl", 1, 10) + \
    ["SpecialStartDate", "SpecailEndDate", "SpecialPriceExcl"] + fam("CostThis", 1, 13) + \
    ["LastInvDate", "LastPurchDate", "LastPurchAmt", "ReOrderLevel", "MaximumLevel", "OpeningQty"] + \
    fam("QtyBuyThis", 1, 13) + fam("QtyAdjustThis", 1, 13) + fam("QtySellThis", 1, 13) + \
    ["QtyBuyLast", "QtyAdjustLast", "QtySellLast"] + fam("AmtSellThis", 1, 13)


def main(argv):
    ap = argparse.ArgumentParser(description="Generates the demo company's accounting database.")
    ap.add_argument("--customers", type=int, default=500, help="number of customers (10 to 100000)")
    ap.add_argument("--seed", type=int, default=1, help="random seed; the same seed gives the same data")
    ap.add_argument("--today", type=dt.date.fromisoformat, default=None,
                    help="the books' current date, yyyy-mm-dd (default: today)")
    ap.add_argument("--schema", default=os.path.join(HERE, "schema.sql"))
    ap.add_argument("dbfile")
    args = ap.parse_args(argv)
    if not 0 <= args.customers <= 100000:
        ap.error("--customers must lie between 0 and 100000")
    today = args.today or dt.date.today()

    with open(args.schema, encoding="utf-8") as f:
        schema = f.read()
    tables_sql, _, index_sql = schema.partition(INDEX_MARKER)
    index_sql = index_sql.partition("\n")[2]       # the rest of the marker line is its comment

    db = sqlite3.connect(args.dbfile, isolation_level=None)
    try:
        db.execute("PRAGMA journal_mode=OFF")
        db.execute("PRAGMA synchronous=OFF")
        db.execute("PRAGMA cache_size=-200000")
        db.execute("BEGIN")
        for stmt in split_statements(tables_sql):
            db.execute(stmt)
        gen = Generator(db, args.customers, args.seed, today)
        gen.run()
        for stmt in split_statements(index_sql):
            db.execute(stmt)
        db.execute("COMMIT")
        db.execute("ANALYZE")
        db.execute("PRAGMA journal_mode=DELETE")
    finally:
        db.close()


def split_statements(sql):
    """The statements of a script, without comment lines."""
    text = "\n".join(line for line in sql.splitlines() if not line.lstrip().startswith("--"))
    return [s.strip() for s in text.split(";") if s.strip()]


if __name__ == "__main__":
    main(sys.argv[1:])
